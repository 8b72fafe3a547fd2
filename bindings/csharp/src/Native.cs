// Velmara's C ABI (velmara/velmara.h) and the plug-in exports (quillora/plugin_abi.h),
// bound through function pointers from the one Velmara of the process.
//
// Where Velmara is found, in this order: $VELMARA_LIBRARY (a path); the library already
// in the process (the loader hands it out by file name); this assembly's folder and its
// runtimes/<rid>/native/ (a NuGet package); the SDK's library folder relative to
// lib/cli/velmara/ (lib/ on Linux, bin/ on Windows); the system's search. Plugin.Load
// looks so before it loads the plug-in, which then finds Velmara in the process wherever
// the plug-in lies; only when none is found does the plug-in's run path (or its folder)
// bring in the Velmara beside it.
using System;
using System.Collections.Generic;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Velmara {

static class Native {
  public const uint AbiMajor = 1;  // VELMARA_ABI_MAJOR / _MINOR of the header this follows
  public const uint AbiMinor = 0;
  public const int Ok = 1;
  public const int KindString = 1;
  public const int KindBitmaps = 2;
  public const string KeyVersion = "version";
  public const string KeyConfig = "config";
  public const string KeyBitmaps = "bitmaps";

  [StructLayout(LayoutKind.Sequential)]
  public struct AnimationData {
    public uint size, reserved0;
    public long maxSizeW, maxSizeH, repeatOffsetX, repeatOffsetY, layer;
    public UIntPtr frameCount;
    public long totalDelay;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct FrameData {
    public uint size, reserved0;
    public long frame;
    public IntPtr image;
    public UIntPtr imageLength;
    public long x, y, delay;
    public UIntPtr bitmapIndex;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct BitmapData {
    public uint size, width, height, reserved0;
    public IntPtr key;
    public UIntPtr keyLength;
    public IntPtr rgba;
    public UIntPtr rgbaSize;
    public IntPtr png;
    public UIntPtr pngSize;
  }

  // Winapi: __stdcall on Windows (VELMARA_CALL), the C convention elsewhere; on x86-64
  // the two are one.
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate IntPtr VersionFn();
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate int GetAbiVersionFn(out uint major, out uint minor);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate int LastStatusFn();
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate IntPtr LastErrorFn();
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate IntPtr StatusTextFn(int status);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate void FreeNameFn(IntPtr name);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate int HandleFreeFn(IntPtr handle);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate int LiveHandleCountFn(out UIntPtr count);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate int EntryCountFn(IntPtr handle, out UIntPtr count);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)]
  public delegate int EntryFn(IntPtr handle, UIntPtr index, out IntPtr key, out UIntPtr keyLength, out int kind);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)]
  public delegate int FindEntryFn(IntPtr handle, byte[] key, UIntPtr keyLength, out int found, out UIntPtr index);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)]
  public delegate int StringFn(IntPtr handle, UIntPtr index, out IntPtr text, out UIntPtr length);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)]
  public delegate int BitmapCountFn(IntPtr handle, UIntPtr entryIndex, out UIntPtr count);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)]
  public delegate int BitmapFn(IntPtr handle, UIntPtr entryIndex, UIntPtr bitmapIndex, ref BitmapData bitmap);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)]
  public delegate int FindBitmapFn(IntPtr handle, UIntPtr entryIndex, byte[] key, UIntPtr keyLength, out int found,
                                   out UIntPtr bitmapIndex);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate int AnimationFn(IntPtr handle, ref AnimationData animation);
  [UnmanagedFunctionPointer(CallingConvention.Winapi)]
  public delegate int FrameFn(IntPtr handle, UIntPtr frameIndex, ref FrameData frame);

  // The plug-in exports.
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate IntPtr GetNameFn();
  [UnmanagedFunctionPointer(CallingConvention.Winapi)] public delegate int GetImagesFn(out IntPtr images);

  // Filled in by Load, field by field, from the exports named Velmara_<field>.
#pragma warning disable 649
  public sealed class Api {
    public string Path;
    public VersionFn Version;
    public GetAbiVersionFn GetAbiVersion;
    public LastStatusFn LastStatus;
    public LastErrorFn LastError;
    public StatusTextFn StatusText;
    public FreeNameFn FreeName;
    public HandleFreeFn HandleFree;
    public LiveHandleCountFn LiveHandleCount;
    public EntryCountFn ImageSetEntryCount;
    public EntryFn ImageSetEntry;
    public FindEntryFn ImageSetFindEntry;
    public StringFn ImageSetString;
    public BitmapCountFn ImageSetBitmapCount;
    public BitmapFn ImageSetBitmap;
    public FindBitmapFn ImageSetFindBitmap;
    public AnimationFn ImageSetAnimation;
    public FrameFn ImageSetFrame;
  }
#pragma warning restore 649

  static readonly object loadLock = new object();
  static Api api;

  public static string LibraryFileName { get { return OsLoader.IsWindows ? "Velmara.dll" : "libVelmara.so.1"; } }

  // Velmara, found once (see the file's head) and checked for a compatible ABI.
  public static Api Velmara {
    get {
      string notFound;
      Api found = VelmaraIfFound(out notFound);
      if (found == null) throw new DllNotFoundException(notFound);
      return found;
    }
  }

  // Velmara as above, or null (and why in notFound) when it is neither in the process nor
  // in the places searched: a plug-in's run path may still bring it in. A VELMARA_LIBRARY
  // that cannot be loaded, or a Velmara of another ABI, throws all the same.
  public static Api VelmaraIfFound(out string notFound) {
    lock (loadLock) {
      notFound = null;
      if (api != null) return api;
      string path;
      IntPtr module = Find(out path, out notFound);
      if (module == IntPtr.Zero) return null;
      api = Bind(module, path);
      return api;
    }
  }

  static Api Bind(IntPtr module, string path) {
    var loaded = new Api { Path = path };
    foreach (var field in typeof(Api).GetFields()) {
      if (field.FieldType == typeof(string)) continue;
      string name = "Velmara_" + field.Name;
      IntPtr address = OsLoader.Symbol(module, name);
      if (address == IntPtr.Zero) throw new EntryPointNotFoundException(path + " has no export " + name);
      field.SetValue(loaded, Marshal.GetDelegateForFunctionPointer(address, field.FieldType));
    }
    uint major, minor;
    if (loaded.GetAbiVersion(out major, out minor) != Ok)
      throw new InvalidOperationException(path + ": Velmara_GetAbiVersion failed");
    if (major != AbiMajor || minor < AbiMinor) {
      throw new VelmaraException("Velmara_GetAbiVersion", Status.IncompatibleVersion,
                                 Utf8(loaded.StatusText((int)Status.IncompatibleVersion)),
                                 "Velmara.Net needs Velmara ABI " + AbiMajor + "." + AbiMinor +
                                 " (the same major, at least that minor), " + path + " has " + major + "." + minor);
    }
    return loaded;
  }

  static IntPtr Find(out string path, out string notFound) {
    notFound = null;
    string explicitPath = Environment.GetEnvironmentVariable("VELMARA_LIBRARY");
    string reason;
    if (!string.IsNullOrEmpty(explicitPath)) {
      path = explicitPath;
      IntPtr chosen = OsLoader.Open(explicitPath, out reason);
      if (chosen == IntPtr.Zero) throw new DllNotFoundException("VELMARA_LIBRARY=" + explicitPath + ": " + reason);
      return chosen;
    }
    path = LibraryFileName;
    IntPtr module = OsLoader.OpenLoaded(LibraryFileName);
    if (module != IntPtr.Zero) return module;

    var tried = new List<string>();
    foreach (string candidate in Candidates()) {
      if (System.IO.Path.IsPathRooted(candidate) && !File.Exists(candidate)) continue;
      module = OsLoader.Open(candidate, out reason);
      if (module != IntPtr.Zero) {
        path = candidate;
        return module;
      }
      tried.Add(candidate + ": " + reason);
    }
    notFound = LibraryFileName + " not found; set VELMARA_LIBRARY to its path, or load a plug-in first (tried " +
               (tried.Count == 0 ? "nothing" : string.Join("; ", tried)) + ")";
    return IntPtr.Zero;
  }

  static IEnumerable<string> Candidates() {
    string location = typeof(Native).Assembly.Location;
    if (!string.IsNullOrEmpty(location)) {
      string here = System.IO.Path.GetDirectoryName(System.IO.Path.GetFullPath(location));
      string rid = OsLoader.IsWindows ? "win-x64" : "linux-x64";
      yield return System.IO.Path.Combine(here, LibraryFileName);
      yield return System.IO.Path.Combine(here, "runtimes", rid, "native", LibraryFileName);
      // <prefix>/lib/cli/velmara/ -> <prefix>/lib (Linux) or <prefix>/bin (Windows)
      string lib = System.IO.Path.GetFullPath(System.IO.Path.Combine(here, "..", ".."));
      string folder = OsLoader.IsWindows ? System.IO.Path.GetFullPath(System.IO.Path.Combine(lib, "..", "bin")) : lib;
      yield return System.IO.Path.Combine(folder, LibraryFileName);
    }
    yield return LibraryFileName;
  }

  // Throws the calling thread's last Velmara failure when result is not success.
  public static void Check(Api velmara, string call, int result) {
    if (result != Ok) throw LastError(velmara, call);
  }

  public static VelmaraException LastError(Api velmara, string call) {
    int status = velmara.LastStatus();
    return new VelmaraException(call, (Status)status, Utf8(velmara.StatusText(status)), Utf8(velmara.LastError()));
  }

  public static string Utf8(IntPtr text, UIntPtr length) {
    ulong count = (ulong)length;
    if (count > int.MaxValue) throw new OverflowException("a text of " + count + " bytes");
    var bytes = new byte[(int)count];
    if (bytes.Length > 0) Marshal.Copy(text, bytes, 0, bytes.Length);
    return Encoding.UTF8.GetString(bytes);
  }

  // A NUL-terminated UTF-8 text.
  public static string Utf8(IntPtr text) {
    if (text == IntPtr.Zero) return "";
    int length = 0;
    while (Marshal.ReadByte(text, length) != 0) ++length;
    return Utf8(text, (UIntPtr)length);
  }

  public static byte[] Key(string key) { return Encoding.UTF8.GetBytes(key); }
}

}  // namespace Velmara
