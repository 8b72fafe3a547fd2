// The two native resources a host holds: an image-set handle (freed with
// Velmara_HandleFree) and a loaded plug-in module (unloaded by the system's loader).
// Both are freed exactly once, by Dispose or else by the finalizer.
using System;
using System.Runtime.InteropServices;

namespace Velmara {

sealed class ImageSetHandle : SafeHandle {
  readonly Native.Api velmara;

  public ImageSetHandle(Native.Api velmara, IntPtr value) : base(IntPtr.Zero, true) {
    this.velmara = velmara;
    SetHandle(value);
  }

  public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

  protected override bool ReleaseHandle() { return velmara.HandleFree(handle) == Native.Ok; }
}

sealed class PluginModuleHandle : SafeHandle {
  public PluginModuleHandle(IntPtr value) : base(IntPtr.Zero, true) { SetHandle(value); }

  public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

  protected override bool ReleaseHandle() {
    OsLoader.Close(handle);
    return true;
  }
}

}  // namespace Velmara
