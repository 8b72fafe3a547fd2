// An animation plug-in loaded by path with the system's loader and called through its
// two exports. Loading runs the plug-in's code: load only plug-ins you trust. Image sets
// it made stay readable after it is disposed: they live in Velmara, not in the plug-in.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Velmara {

public sealed class Plugin : IDisposable {
  readonly PluginModuleHandle module;
  readonly Native.Api velmara;
  readonly Native.GetNameFn getName;
  readonly Native.GetImagesFn getImages;
  string name;

  Plugin(string path, PluginModuleHandle module, Native.Api velmara) {
    Path = path;
    this.module = module;
    this.velmara = velmara;
    getName = Export<Native.GetNameFn>("GetName");
    getImages = Export<Native.GetImagesFn>("GetImages");
  }

  // Loads the plug-in file at path (its run path, or its folder on Windows, brings
  // Velmara in). Throws DllNotFoundException with the loader's reason when it cannot be
  // loaded, EntryPointNotFoundException when it lacks GetName or GetImages.
  public static Plugin Load(string path) {
    if (path == null) throw new ArgumentNullException("path");
    string fullPath = System.IO.Path.GetFullPath(path);
    string reason;
    IntPtr loaded = OsLoader.Open(fullPath, out reason);
    if (loaded == IntPtr.Zero) throw new DllNotFoundException(fullPath + ": " + reason);
    var module = new PluginModuleHandle(loaded);
    try {
      return new Plugin(fullPath, module, Native.Velmara);
    } catch {
      module.Dispose();
      throw;
    }
  }

  // The plug-in file's full path.
  public string Path { get; private set; }

  // The animation's name (GetName, called once; its text freed with Velmara_FreeName).
  public string Name {
    get {
      Live();
      if (name == null) {
        IntPtr text = getName();
        if (text == IntPtr.Zero) throw Native.LastError(velmara, "GetName");
        try {
          name = Native.Utf8(text);
        } finally {
          velmara.FreeName(text);
        }
      }
      return name;
    }
  }

  // A new image set: GetImages decodes the animation afresh on each call. The caller
  // disposes it.
  public ImageSet GetImages() {
    Live();
    IntPtr handle;
    if (getImages(out handle) != Native.Ok) throw Native.LastError(velmara, "GetImages");
    return new ImageSet(velmara, new ImageSetHandle(velmara, handle), System.IO.Path.GetFileName(Path));
  }

  // Unloads the plug-in. A second call does nothing.
  public void Dispose() { module.Dispose(); }

  public override string ToString() { return "Plugin " + Path; }

  void Live() {
    if (module.IsClosed) throw new ObjectDisposedException("Plugin", "the plug-in " + Path + " is unloaded");
  }

  T Export<T>(string export) where T : class {
    IntPtr address = OsLoader.Symbol(module.DangerousGetHandle(), export);
    if (address == IntPtr.Zero)
      throw new EntryPointNotFoundException(Path + " has no export " + export + ": not an animation plug-in");
    return Marshal.GetDelegateForFunctionPointer(address, typeof(T)) as T;
  }
}

}  // namespace Velmara
