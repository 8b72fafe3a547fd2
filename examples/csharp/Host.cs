// A host in C# over Velmara.Net: loads an animation plug-in and prints what it holds, as
// the C host does, for any plug-in.
//
//   mcs -r:Velmara.Net.dll -out:Host.exe Host.cs && mono Host.exe PLUGIN
//
// Velmara.Net.dll sits beside Host.exe (or in MONO_PATH). The plug-in brings Velmara in
// through its run path; Velmara.Net then finds that library among the loaded ones.
using System;

static class Host {
  static int Main(string[] args) {
    if (args.Length != 1) {
      Console.Error.WriteLine("usage: mono Host.exe PLUGIN");
      return 2;
    }
    try {
      using (var plugin = Velmara.Plugin.Load(args[0])) {
        Console.WriteLine("name: " + plugin.Name);
        using (var set = plugin.GetImages()) {
          var animation = set.Animation;
          var first = animation.Frames[0];
          var bitmap = set.Bitmaps[first.Image];
          byte[] rgba = bitmap.CopyRgba();
          int x = bitmap.Width / 2, y = bitmap.Height / 2;
          int at = (y * bitmap.Width + x) * 4;
          Console.WriteLine("version: " + set.Version);
          Console.WriteLine("description: " + animation.Frames.Count + " frames on " + animation.MaxWidth + " x " +
                            animation.MaxHeight + ", layer " + animation.Layer + ", one pass " +
                            animation.TotalDelay + " ms");
          Console.WriteLine("first frame: " + first.Image + " at (" + first.X + ", " + first.Y + ") for " +
                            first.Delay + " ms, " + bitmap.Width + " x " + bitmap.Height);
          Console.WriteLine("centre pixel (" + x + ", " + y + "): " + rgba[at] + " " + rgba[at + 1] + " " +
                            rgba[at + 2] + " " + rgba[at + 3]);
        }
      }
      long left = Velmara.Library.LiveHandleCount;
      Console.WriteLine("live handles: " + left);
      return left == 0 ? 0 : 1;
    } catch (Exception error) {  // VelmaraException carries .Status and .VelmaraMessage
      Console.Error.WriteLine("Host.exe: " + error.Message);
      return 1;
    }
  }
}
