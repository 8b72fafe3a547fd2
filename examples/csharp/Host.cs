// A host in C#: loads an animation plug-in and reads it through Velmara's C ABI with
// P/Invoke, as the C host does, on Mono.
//
//   mcs -out:Host.exe Host.cs && mono Host.exe PLUGIN
//
// Finding Velmara: the plug-in is loaded first (dlopen with its absolute path), and its
// run path ($ORIGIN) brings libVelmara.so.1 in from its own folder. The [DllImport]s name
// the library by that same file name, which the loader then finds among the loaded ones,
// so no LD_LIBRARY_PATH and no path of the build is needed. Mono resolves a [DllImport]
// when the method that calls it is compiled, so every Velmara call sits in methods that
// run only after the plug-in is loaded.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

static class Velmara {
  const string Library = "libVelmara.so.1";

  public const uint AbiMajor = 1;  // VELMARA_ABI_MAJOR / _MINOR of velmara.h
  public const uint AbiMinor = 0;
  public const string KeyVersion = "version";
  public const string KeyConfig = "config";
  public const string KeyBitmaps = "bitmaps";
  public const int KindString = 1;
  public const int KindBitmaps = 2;

  [StructLayout(LayoutKind.Sequential)]
  public struct Animation {
    public uint size, reserved0;
    public long maxSizeW, maxSizeH, repeatOffsetX, repeatOffsetY, layer;
    public UIntPtr frameCount;
    public long totalDelay;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct FrameSpec {
    public uint size, reserved0;
    public long frame;
    public IntPtr image;
    public UIntPtr imageLength;
    public long x, y, delay;
    public UIntPtr bitmapIndex;
  }

  [StructLayout(LayoutKind.Sequential)]
  public struct Bitmap {
    public uint size, width, height, reserved0;
    public IntPtr key;
    public UIntPtr keyLength;
    public IntPtr rgba;
    public UIntPtr rgbaSize;
    public IntPtr png;
    public UIntPtr pngSize;
  }

  [DllImport(Library)] public static extern int Velmara_GetAbiVersion(out uint major, out uint minor);
  [DllImport(Library)] public static extern int Velmara_LastStatus();
  [DllImport(Library)] public static extern IntPtr Velmara_LastError();
  [DllImport(Library)] public static extern IntPtr Velmara_StatusText(int status);
  [DllImport(Library)] public static extern void Velmara_FreeName(IntPtr name);
  [DllImport(Library)] public static extern int Velmara_HandleFree(IntPtr handle);
  [DllImport(Library)] public static extern int Velmara_LiveHandleCount(out UIntPtr count);
  [DllImport(Library)] public static extern int Velmara_ImageSetFindEntry(
      IntPtr handle, byte[] key, UIntPtr keyLength, out int found, out UIntPtr index);
  [DllImport(Library)] public static extern int Velmara_ImageSetEntry(
      IntPtr handle, UIntPtr index, IntPtr key, IntPtr keyLength, out int kind);
  [DllImport(Library)] public static extern int Velmara_ImageSetString(
      IntPtr handle, UIntPtr index, out IntPtr text, out UIntPtr length);
  [DllImport(Library)] public static extern int Velmara_ImageSetAnimation(IntPtr handle, ref Animation animation);
  [DllImport(Library)] public static extern int Velmara_ImageSetFrame(
      IntPtr handle, UIntPtr frameIndex, ref FrameSpec frame);
  [DllImport(Library)] public static extern int Velmara_ImageSetBitmap(
      IntPtr handle, UIntPtr entryIndex, UIntPtr bitmapIndex, ref Bitmap bitmap);

  // Throws with the calling thread's status and message when a call failed.
  public static void Check(string call, int result) {
    if (result == 1) return;
    int status = Velmara_LastStatus();
    throw new VelmaraException(call, status, Utf8(Velmara_StatusText(status)), Utf8(Velmara_LastError()));
  }

  public static string Utf8(IntPtr text, int length) {
    var bytes = new byte[length];
    Marshal.Copy(text, bytes, 0, length);
    return Encoding.UTF8.GetString(bytes);
  }

  public static string Utf8(IntPtr text) {
    int length = 0;
    while (Marshal.ReadByte(text, length) != 0) ++length;
    return Utf8(text, length);
  }
}

class VelmaraException : Exception {
  public readonly int Status;
  public VelmaraException(string call, int status, string statusText, string message)
      : base(call + ": " + statusText + " (" + status + "): " + message) {
    Status = status;
  }
}

static class Loader {
  const int RtldNow = 2;
  [DllImport("libdl.so.2")] static extern IntPtr dlopen(string path, int flags);
  [DllImport("libdl.so.2")] static extern IntPtr dlsym(IntPtr module, string name);
  [DllImport("libdl.so.2")] static extern int dlclose(IntPtr module);
  [DllImport("libdl.so.2")] static extern IntPtr dlerror();

  public static IntPtr Open(string path) {
    IntPtr module = dlopen(System.IO.Path.GetFullPath(path), RtldNow);
    if (module == IntPtr.Zero) throw new DllNotFoundException(Marshal.PtrToStringAnsi(dlerror()));
    return module;
  }

  public static T Export<T>(IntPtr module, string name) where T : class {
    IntPtr address = dlsym(module, name);
    if (address == IntPtr.Zero) throw new EntryPointNotFoundException(name);
    return Marshal.GetDelegateForFunctionPointer(address, typeof(T)) as T;
  }

  public static void Close(IntPtr module) { dlclose(module); }
}

// One plug-in file and the image-set handle that its GetImages made; Dispose frees the
// handle, then unloads the plug-in (the handle lives in Velmara, not in the plug-in).
sealed class Plugin : IDisposable {
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate IntPtr GetNameFn();
  [UnmanagedFunctionPointer(CallingConvention.Cdecl)] delegate int GetImagesFn(out IntPtr images);

  readonly IntPtr module;
  IntPtr images;
  public readonly string Name;

  public Plugin(IntPtr loadedModule) {
    module = loadedModule;
    uint major, minor;
    Velmara.Check("Velmara_GetAbiVersion", Velmara.Velmara_GetAbiVersion(out major, out minor));
    if (major != Velmara.AbiMajor || minor < Velmara.AbiMinor)
      throw new InvalidOperationException("built for Velmara ABI " + Velmara.AbiMajor + "." +
                                          Velmara.AbiMinor + ", the library has " + major + "." + minor);

    IntPtr text = Loader.Export<GetNameFn>(module, "GetName")();
    if (text == IntPtr.Zero) Velmara.Check("GetName", 0);
    try {
      Name = Velmara.Utf8(text);
    } finally {
      Velmara.Velmara_FreeName(text);
    }
    Velmara.Check("GetImages", Loader.Export<GetImagesFn>(module, "GetImages")(out images));
  }

  public void Dispose() {
    IntPtr handle = images;
    images = IntPtr.Zero;
    try {
      if (handle != IntPtr.Zero) Velmara.Check("Velmara_HandleFree", Velmara.Velmara_HandleFree(handle));
    } finally {
      Loader.Close(module);
    }
  }

  UIntPtr Entry(string key, int kind) {
    byte[] bytes = Encoding.UTF8.GetBytes(key);
    int found, foundKind;
    UIntPtr index;
    Velmara.Check("Velmara_ImageSetFindEntry",
                  Velmara.Velmara_ImageSetFindEntry(images, bytes, (UIntPtr)bytes.Length, out found, out index));
    if (found == 0) throw new InvalidOperationException("the image set has no \"" + key + "\" entry");
    Velmara.Check("Velmara_ImageSetEntry",
                  Velmara.Velmara_ImageSetEntry(images, index, IntPtr.Zero, IntPtr.Zero, out foundKind));
    if (foundKind != kind) throw new InvalidOperationException("\"" + key + "\" is of kind " + foundKind);
    return index;
  }

  public string Version {
    get {
      IntPtr text;
      UIntPtr length;
      Velmara.Check("Velmara_ImageSetString", Velmara.Velmara_ImageSetString(
          images, Entry(Velmara.KeyVersion, Velmara.KindString), out text, out length));
      return Velmara.Utf8(text, (int)length);
    }
  }

  public Velmara.Animation Description {
    get {
      var animation = new Velmara.Animation { size = (uint)Marshal.SizeOf(typeof(Velmara.Animation)) };
      Velmara.Check("Velmara_ImageSetAnimation", Velmara.Velmara_ImageSetAnimation(images, ref animation));
      return animation;
    }
  }

  public Velmara.FrameSpec Frame(int index) {
    var frame = new Velmara.FrameSpec { size = (uint)Marshal.SizeOf(typeof(Velmara.FrameSpec)) };
    Velmara.Check("Velmara_ImageSetFrame", Velmara.Velmara_ImageSetFrame(images, (UIntPtr)index, ref frame));
    return frame;
  }

  // The frame's bitmap with its pixels copied out (RGBA8, rows top-down).
  public byte[] Pixels(Velmara.FrameSpec frame, out uint width, out uint height) {
    var bitmap = new Velmara.Bitmap { size = (uint)Marshal.SizeOf(typeof(Velmara.Bitmap)) };
    Velmara.Check("Velmara_ImageSetBitmap", Velmara.Velmara_ImageSetBitmap(
        images, Entry(Velmara.KeyBitmaps, Velmara.KindBitmaps), frame.bitmapIndex, ref bitmap));
    var pixels = new byte[(long)bitmap.rgbaSize];
    Marshal.Copy(bitmap.rgba, pixels, 0, pixels.Length);
    width = bitmap.width;
    height = bitmap.height;
    return pixels;
  }
}

static class Host {
  const int PixelX = 150, PixelY = 150;

  static int Main(string[] args) {
    if (args.Length != 1) {
      Console.Error.WriteLine("usage: mono Host.exe PLUGIN");
      return 2;
    }
    try {
      return Show(Loader.Open(args[0]));
    } catch (Exception error) {
      Console.Error.WriteLine("Host.exe: " + error.Message);
      return 1;
    }
  }

  // Compiled only now, after the plug-in has brought Velmara in.
  [MethodImpl(MethodImplOptions.NoInlining)]
  static int Show(IntPtr module) {
    using (var plugin = new Plugin(module)) {
      Velmara.Animation description = plugin.Description;
      Velmara.FrameSpec first = plugin.Frame(0);
      uint width, height;
      byte[] pixels = plugin.Pixels(first, out width, out height);
      if (width <= PixelX || height <= PixelY)
        throw new InvalidOperationException("the first frame is only " + width + " x " + height);
      long at = ((long)PixelY * width + PixelX) * 4;
      Console.WriteLine("name: " + plugin.Name);
      Console.WriteLine("version: " + plugin.Version);
      Console.WriteLine("description: " + description.frameCount + " frames on " + description.maxSizeW +
                        " x " + description.maxSizeH + ", layer " + description.layer + ", one pass " +
                        description.totalDelay + " ms");
      Console.WriteLine("first frame: " + Velmara.Utf8(first.image, (int)first.imageLength) + " at (" +
                        first.x + ", " + first.y + ") for " + first.delay + " ms");
      Console.WriteLine("pixel (" + PixelX + ", " + PixelY + "): " + pixels[at] + " " + pixels[at + 1] + " " +
                        pixels[at + 2] + " " + pixels[at + 3]);
    }
    UIntPtr left;
    Velmara.Check("Velmara_LiveHandleCount", Velmara.Velmara_LiveHandleCount(out left));
    Console.WriteLine("live handles: " + left);
    return left == UIntPtr.Zero ? 0 : 1;
  }
}
