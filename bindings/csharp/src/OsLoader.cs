// The operating system's loader, for the plug-ins and for Velmara itself: dlopen on
// Linux, LoadLibraryEx on Windows. netstandard2.0 has no NativeLibrary class, so these
// are P/Invokes of their own, one set per system.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Velmara {

static class OsLoader {
  public static readonly bool IsWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

  // Linux: libdl.so.2 holds these on every glibc (from 2.34 on as links into libc).
  const int RtldNow = 2;
  const int RtldNoload = 4;
  [DllImport("libdl.so.2", EntryPoint = "dlopen")] static extern IntPtr DlOpen(string path, int flags);
  [DllImport("libdl.so.2", EntryPoint = "dlsym")] static extern IntPtr DlSym(IntPtr module, string name);
  [DllImport("libdl.so.2", EntryPoint = "dlclose")] static extern int DlClose(IntPtr module);
  [DllImport("libdl.so.2", EntryPoint = "dlerror")] static extern IntPtr DlError();

  // Windows: LOAD_WITH_ALTERED_SEARCH_PATH makes the plug-in's own folder the first place
  // where its Velmara.dll is looked for.
  const uint LoadWithAlteredSearchPath = 0x8;
  [DllImport("kernel32.dll", EntryPoint = "LoadLibraryExW", CharSet = CharSet.Unicode, SetLastError = true)]
  static extern IntPtr LoadLibraryEx(string path, IntPtr reserved, uint flags);
  [DllImport("kernel32.dll", EntryPoint = "GetModuleHandleW", CharSet = CharSet.Unicode)]
  static extern IntPtr GetModuleHandle(string name);
  [DllImport("kernel32.dll", EntryPoint = "GetProcAddress", CharSet = CharSet.Ansi)]
  static extern IntPtr GetProcAddress(IntPtr module, string name);
  [DllImport("kernel32.dll", EntryPoint = "FreeLibrary")] static extern bool FreeLibrary(IntPtr module);

  // Loads a module by path or file name; IntPtr.Zero and the loader's reason when it cannot.
  public static IntPtr Open(string path, out string reason) {
    reason = null;
    IntPtr module;
    if (IsWindows) {
      module = LoadLibraryEx(path, IntPtr.Zero, Path.IsPathRooted(path) ? LoadWithAlteredSearchPath : 0);
      if (module == IntPtr.Zero) reason = "LoadLibraryEx failed with error " + Marshal.GetLastWin32Error();
    } else {
      module = DlOpen(path, RtldNow);
      if (module == IntPtr.Zero) reason = Ansi(DlError());
    }
    return module;
  }

  // The module with that file name when the process has loaded it already (a new
  // reference to it, released with Close), or IntPtr.Zero.
  public static IntPtr OpenLoaded(string fileName) {
    if (IsWindows) {
      string unused;
      return GetModuleHandle(fileName) == IntPtr.Zero ? IntPtr.Zero : Open(fileName, out unused);
    }
    return DlOpen(fileName, RtldNow | RtldNoload);
  }

  public static IntPtr Symbol(IntPtr module, string name) {
    return IsWindows ? GetProcAddress(module, name) : DlSym(module, name);
  }

  public static void Close(IntPtr module) {
    if (IsWindows) FreeLibrary(module); else DlClose(module);
  }

  static string Ansi(IntPtr text) {
    return text == IntPtr.Zero ? "unknown reason" : Marshal.PtrToStringAnsi(text);
  }
}

}  // namespace Velmara
