// Velmara.Net as a host meets it, on Mono (check_csharp_binding.py builds and runs it).
//
//   mono VelmaraNetChecks.exe checks PLUGIN EXPECTED_DIR PNG_DIR DAMAGED NOT_A_PLUGIN
//   mono VelmaraNetChecks.exe library PLUGIN     where Velmara was found, then the plug-in
//   mono VelmaraNetChecks.exe assembly           the assembly's version, references and
//                                                public types and members (documentation IDs)
//
// "checks" runs every check below, prints "ok NAME" or "FAIL NAME: why" for each and exits
// with 1 when one failed. EXPECTED_DIR holds what the plug-in's assets say
// (animation.txt, <key>.rgba, written by bindings_support.expected_animation); each
// bitmap's PNG bytes are written into PNG_DIR for the caller to decode with ImageMagick.
using System;
using System.Collections.Generic;
using System.Drawing;
using System.Drawing.Imaging;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

static class Checks {
  static string plugin, expectedDir, pngDir, damaged, notAPlugin;
  static string[] expected;  // animation.txt's lines

  static int Main(string[] args) {
    switch (args.Length > 0 ? args[0] : "") {
      case "checks": return RunChecks(args);
      case "library": return ShowLibrary(args[1]);
      case "assembly": return ShowAssembly();
    }
    Console.Error.WriteLine("usage: VelmaraNetChecks.exe checks|library|assembly ...");
    return 2;
  }

  static int RunChecks(string[] args) {
    plugin = args[1];
    expectedDir = args[2];
    pngDir = args[3];
    damaged = args[4];
    notAPlugin = args[5];
    expected = File.ReadAllLines(Path.Combine(expectedDir, "animation.txt"));
    var checks = new List<KeyValuePair<string, Action>> {
      Check("name, version and animation are the assets'", NameVersionAnimation),
      Check("pixels equal the stored frames", PixelsEqualStoredFrames),
      Check("ToDictionary gives the runtime's dictionary with equal System.Drawing bitmaps", ToDictionaryBitmaps),
      Check("reads after Dispose throw ObjectDisposedException", ReadsAfterDispose),
      Check("a set outlives its plug-in", SetOutlivesPlugin),
      Check("an undisposed set is freed by its SafeHandle's finalizer", FinalizerFreesHandle),
      Check("a damaged payload throws VelmaraException with its status", DamagedPayload),
      Check("what is not a plug-in is refused", NotAPlugin),
      Check("lookups that miss say so", LookupsThatMiss),
    };
    int failed = 0;
    foreach (var check in checks) {
      try {
        check.Value();
        Equal(0L, Velmara.Library.LiveHandleCount, "live handles after the check");
        Console.WriteLine("ok " + check.Key);
      } catch (Exception error) {
        ++failed;
        Console.WriteLine("FAIL " + check.Key + ": " + error);
      }
    }
    Console.WriteLine((checks.Count - failed) + " passed, " + failed + " failed");
    return failed == 0 ? 0 : 1;
  }

  static KeyValuePair<string, Action> Check(string name, Action body) {
    return new KeyValuePair<string, Action>(name, body);
  }

  static void Equal<T>(T wanted, T found, string what) {
    if (!EqualityComparer<T>.Default.Equals(wanted, found))
      throw new Exception(what + ": expected " + wanted + ", found " + found);
  }

  static void Bytes(byte[] wanted, byte[] found, string what) {
    if (!wanted.SequenceEqual(found))
      throw new Exception(what + ": " + found.Length + " bytes differ from the expected " + wanted.Length);
  }

  static void Throws<E>(string what, Action body) where E : Exception {
    try {
      body();
    } catch (E) {
      return;
    }
    throw new Exception(what + " did not throw " + typeof(E).Name);
  }

  static byte[] ExpectedRgba(string key) { return File.ReadAllBytes(Path.Combine(expectedDir, key + ".rgba")); }

  static long[] Numbers(string line) { return line.Split(' ').Select(long.Parse).ToArray(); }

  // ---- the checks ----------------------------------------------------------------------

  static void NameVersionAnimation() {
    using (var loaded = Velmara.Plugin.Load(plugin))
    using (var set = loaded.GetImages()) {
      Equal(expected[0], loaded.Name, "name");
      Equal(expected[1], set.Version, "version");
      Equal("version,config,bitmaps", string.Join(",", set.Keys), "keys");
      if (!set.Config.TrimStart().StartsWith("{")) throw new Exception("config is not a JSON object: " + set.Config);
      var a = set.Animation;
      long[] canvas = Numbers(expected[2]);
      Equal(string.Join(" ", canvas), string.Join(" ", new[] { a.MaxWidth, a.MaxHeight, a.Layer, a.RepeatX, a.RepeatY }),
            "MaxWidth MaxHeight Layer RepeatX RepeatY");
      Equal(expected.Length - 3, a.Frames.Count, "frames");
      long total = 0;
      for (int index = 0; index < a.Frames.Count; ++index) {
        var f = a.Frames[index];
        Equal(expected[3 + index], f.Frame + " " + f.Image + " " + f.X + " " + f.Y + " " + f.Delay, "frame " + index);
        Equal(f.Image, set.Bitmaps[f.BitmapIndex].Key, "the bitmap of frame " + f.Frame);
        total += f.Delay;
      }
      Equal(total, a.TotalDelay, "total delay");
      if (!ReferenceEquals(a, set.Animation)) throw new Exception("the animation is parsed again");
    }
  }

  static void PixelsEqualStoredFrames() {
    Directory.CreateDirectory(pngDir);
    long[] canvas = Numbers(expected[2]);
    using (var loaded = Velmara.Plugin.Load(plugin))
    using (var set = loaded.GetImages()) {
      var bitmaps = set.Bitmaps;
      Equal(expected.Length - 3, bitmaps.Count, "bitmaps");
      int index = 0;
      foreach (var bitmap in bitmaps) {
        if (!ReferenceEquals(bitmap, bitmaps[bitmap.Key]) || !ReferenceEquals(bitmap, bitmaps[index]))
          throw new Exception(bitmap.Key + ": the lookups by key and by index give other objects");
        Equal(index++, bitmap.Index, bitmap.Key + " index");
        Equal(canvas[0] + " x " + canvas[1], bitmap.Width + " x " + bitmap.Height, bitmap.Key + " size");
        Bytes(ExpectedRgba(bitmap.Key), bitmap.CopyRgba(), bitmap.Key + " pixels");
        byte[] png = bitmap.CopyPng();
        Bytes(new byte[] { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A }, png.Take(8).ToArray(), bitmap.Key + " PNG signature");
        File.WriteAllBytes(Path.Combine(pngDir, bitmap.Key), png);
      }
    }
  }

  // Format32bppArgb read back through LockBits (B, G, R, A in memory) and through GetPixel.
  static void ToDictionaryBitmaps() {
    Dictionary<string, object> dictionary;
    string version, config;
    using (var loaded = Velmara.Plugin.Load(plugin))
    using (var set = loaded.GetImages()) {
      dictionary = set.ToDictionary();
      version = set.Version;
      config = set.Config;
    }
    // The dictionary outlives the set: read it only now.
    Equal("version,config,bitmaps", string.Join(",", dictionary.Keys), "keys");
    Equal(version, (string)dictionary["version"], "version");
    Equal(config, (string)dictionary["config"], "config");
    var bitmaps = (Dictionary<string, System.Drawing.Bitmap>)dictionary["bitmaps"];
    Equal(expected.Length - 3, bitmaps.Count, "bitmaps");
    int partlyTransparent = 0;
    foreach (var entry in bitmaps) {
      using (var bitmap = entry.Value) {
        byte[] rgba = ExpectedRgba(entry.Key);
        Equal(PixelFormat.Format32bppArgb, bitmap.PixelFormat, entry.Key + " pixel format");
        int width = bitmap.Width, height = bitmap.Height;
        Equal(rgba.Length, width * height * 4, entry.Key + " size");
        var locked = bitmap.LockBits(new Rectangle(0, 0, width, height), ImageLockMode.ReadOnly, PixelFormat.Format32bppArgb);
        var found = new byte[rgba.Length];
        try {
          var row = new byte[width * 4];
          for (int y = 0; y < height; ++y) {
            Marshal.Copy(locked.Scan0 + y * locked.Stride, row, 0, row.Length);
            for (int x = 0; x < width; ++x) {
              int at = (y * width + x) * 4;
              found[at] = row[x * 4 + 2];
              found[at + 1] = row[x * 4 + 1];
              found[at + 2] = row[x * 4];
              found[at + 3] = row[x * 4 + 3];
            }
          }
        } finally {
          bitmap.UnlockBits(locked);
        }
        Bytes(rgba, found, entry.Key + " pixels through LockBits");
        // GetPixel on every pixel whose alpha is neither 0 nor 255 (straight, not
        // premultiplied), and on the corners.
        for (int at = 0; at < rgba.Length; at += 4) {
          int x = at / 4 % width, y = at / 4 / width;
          bool corner = (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
          if (!corner && (rgba[at + 3] == 0 || rgba[at + 3] == 255)) continue;
          if (!corner) ++partlyTransparent;
          Color color = bitmap.GetPixel(x, y);
          Equal(rgba[at] + " " + rgba[at + 1] + " " + rgba[at + 2] + " " + rgba[at + 3],
                color.R + " " + color.G + " " + color.B + " " + color.A, entry.Key + " GetPixel(" + x + ", " + y + ")");
        }
      }
    }
    Console.WriteLine("  (" + partlyTransparent + " partly transparent pixels compared through GetPixel)");
  }

  static void ReadsAfterDispose() {
    using (var loaded = Velmara.Plugin.Load(plugin)) {
      var set = loaded.GetImages();
      var bitmaps = set.Bitmaps;
      var bitmap = bitmaps[0];
      Equal(1L, Velmara.Library.LiveHandleCount, "live handles with the set");
      set.Dispose();
      set.Dispose();  // a second Dispose does nothing
      Equal(true, set.IsDisposed, "IsDisposed");
      Equal(0L, Velmara.Library.LiveHandleCount, "live handles after Dispose");
      var reads = new Dictionary<string, Action> {
        { "Version", () => { var unused = set.Version; } },
        { "Config", () => { var unused = set.Config; } },
        { "Animation", () => { var unused = set.Animation; } },
        { "Bitmaps", () => { var unused = set.Bitmaps; } },
        { "Keys", () => { var unused = set.Keys; } },
        { "ToDictionary()", () => set.ToDictionary() },
        { "Bitmaps[0]", () => { var unused = bitmaps[0]; } },
        { "Bitmaps[key]", () => { var unused = bitmaps[bitmap.Key]; } },
        { "CopyRgba()", () => bitmap.CopyRgba() },
        { "CopyPng()", () => bitmap.CopyPng() },
      };
      foreach (var read in reads) Throws<ObjectDisposedException>(read.Key + " after Dispose", read.Value);
    }
  }

  static void SetOutlivesPlugin() {
    var loaded = Velmara.Plugin.Load(plugin);
    var set = loaded.GetImages();
    loaded.Dispose();
    loaded.Dispose();
    var first = set.Bitmaps[0];
    Bytes(ExpectedRgba(first.Key), first.CopyRgba(), "pixels after the plug-in is unloaded");
    set.Dispose();
    Throws<ObjectDisposedException>("GetImages after Dispose", () => loaded.GetImages());
    Throws<ObjectDisposedException>("Name after Dispose", () => { var unused = loaded.Name; });
  }

  static void FinalizerFreesHandle() {
    using (var loaded = Velmara.Plugin.Load(plugin)) {
      Abandon(loaded);
      Equal(1L, Velmara.Library.LiveHandleCount, "live handles with the abandoned set");
      for (int round = 0; round < 10 && Velmara.Library.LiveHandleCount != 0; ++round) {
        GC.Collect();
        GC.WaitForPendingFinalizers();
      }
    }
  }

  [MethodImpl(MethodImplOptions.NoInlining)]
  static void Abandon(Velmara.Plugin loaded) {
    var set = loaded.GetImages();
    Equal(expected[1], set.Version, "version");
  }

  static void DamagedPayload() {
    using (var loaded = Velmara.Plugin.Load(damaged)) {
      Equal("Brindleway_16", loaded.Name, "name of the damaged copy");
      try {
        loaded.GetImages().Dispose();
      } catch (Velmara.VelmaraException error) {
        if (error.Status != Velmara.Status.ContainerDamaged && error.Status != Velmara.Status.RecordsDamaged)
          throw new Exception("status " + error.Status);
        Equal("GetImages", error.Call, "call");
        if (!error.VelmaraMessage.Contains("DllTemplate.Images.lzma")) throw new Exception("message: " + error.VelmaraMessage);
        if (!error.Message.Contains(error.VelmaraMessage) || !error.Message.Contains(error.StatusText))
          throw new Exception("Message: " + error.Message);
        return;
      }
      throw new Exception("GetImages of a damaged payload did not throw");
    }
  }

  static void NotAPlugin() {
    Throws<EntryPointNotFoundException>("Load(" + notAPlugin + ")", () => Velmara.Plugin.Load(notAPlugin).Dispose());
    Throws<DllNotFoundException>("Load(absent)", () => Velmara.Plugin.Load(Path.Combine(pngDir, "absent.so")).Dispose());
    Throws<ArgumentNullException>("Load(null)", () => Velmara.Plugin.Load(null).Dispose());
  }

  static void LookupsThatMiss() {
    using (var loaded = Velmara.Plugin.Load(plugin))
    using (var set = loaded.GetImages()) {
      var bitmaps = set.Bitmaps;
      Throws<KeyNotFoundException>("Bitmaps[\"no such.png\"]", () => { var unused = bitmaps["no such.png"]; });
      Throws<ArgumentOutOfRangeException>("Bitmaps[Count]", () => { var unused = bitmaps[bitmaps.Count]; });
      Throws<ArgumentOutOfRangeException>("Bitmaps[-1]", () => { var unused = bitmaps[-1]; });
      Velmara.Bitmap none;
      Equal(false, bitmaps.TryGetValue("no such.png", out none), "TryGetValue");
      Equal(false, bitmaps.ContainsKey("1.PNG"), "ContainsKey is case-sensitive");
    }
  }

  // ---- the other modes -------------------------------------------------------------------

  static int ShowLibrary(string path) {
    Console.WriteLine("library: " + Velmara.Library.Path);
    Console.WriteLine("version: " + Velmara.Library.Version);
    using (var loaded = Velmara.Plugin.Load(path))
    using (var set = loaded.GetImages()) {
      Console.WriteLine("name: " + loaded.Name);
      Console.WriteLine("bitmaps: " + set.Bitmaps.Count);
    }
    return 0;
  }

  static int ShowAssembly() {
    var assembly = typeof(Velmara.Plugin).Assembly;
    Console.WriteLine("version: " + assembly.GetName().Version);
    foreach (var reference in assembly.GetReferencedAssemblies()) Console.WriteLine("reference: " + reference.Name);
    foreach (var type in assembly.GetExportedTypes()) {
      Console.WriteLine("public: T:" + type.FullName);
      const BindingFlags declared = BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static |
                                    BindingFlags.DeclaredOnly;
      foreach (var member in type.GetMembers(declared)) {
        string id = DocId(type, member);
        if (id != null) Console.WriteLine("public: " + id);
      }
    }
    return 0;
  }

  // The documentation ID of a public member (T:, M:, P:, F:, E: and the parameter types),
  // or null for what has none of its own: accessors, an enum's value__.
  static string DocId(Type type, MemberInfo member) {
    string prefix = type.FullName + ".";
    var method = member as MethodBase;
    if (method != null) {
      if (method.IsSpecialName && !method.IsConstructor) return null;
      string name = method.IsConstructor ? "#ctor" : method.Name;
      return "M:" + prefix + name + Parameters(method.GetParameters());
    }
    var property = member as PropertyInfo;
    if (property != null) return "P:" + prefix + property.Name + Parameters(property.GetIndexParameters());
    var field = member as FieldInfo;
    if (field != null) return field.IsSpecialName ? null : "F:" + prefix + field.Name;
    var nested = member as Type;
    if (nested != null) return null;  // listed as a type of its own
    return "E:" + prefix + member.Name;
  }

  static string Parameters(ParameterInfo[] parameters) {
    if (parameters.Length == 0) return "";
    return "(" + string.Join(",", parameters.Select(p => p.ParameterType.IsByRef
        ? p.ParameterType.GetElementType().FullName + "@" : p.ParameterType.FullName)) + ")";
  }
}
