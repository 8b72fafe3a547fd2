// The loaded Velmara itself: its versions and its live handles.
using System;

namespace Velmara {

public static class Library {
  // The loaded library's release version, e.g. "1.0.4.0".
  public static string Version { get { return Native.Utf8(Native.Velmara.Version()); } }

  // The loaded library's ABI version; this assembly needs major 1, minor 0 or more.
  public static Version AbiVersion {
    get {
      uint major, minor;
      Native.Check(Native.Velmara, "Velmara_GetAbiVersion", Native.Velmara.GetAbiVersion(out major, out minor));
      return new Version((int)major, (int)minor);
    }
  }

  // Where Velmara was found (a path, or the file name the loader resolved).
  public static string Path { get { return Native.Velmara.Path; } }

  // The live Velmara handles of the process: 0 once every image set is disposed.
  public static long LiveHandleCount {
    get {
      UIntPtr count;
      Native.Check(Native.Velmara, "Velmara_LiveHandleCount", Native.Velmara.LiveHandleCount(out count));
      return (long)(ulong)count;
    }
  }
}

}  // namespace Velmara
