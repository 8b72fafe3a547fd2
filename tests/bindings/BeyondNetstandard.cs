// A fixture for netstandard_surface.py, compiled against Mono's own libraries: each use
// below is of a type that netstandard2.0 lacks (MathF came with 2.1, AppDomainSetup is
// .NET Framework's, Graphics is System.Drawing.Common's but no type Velmara.Net uses),
// except Environment.SpecialFolder, a nested type that netstandard2.0 has.
public static class BeyondNetstandard {
  public static float Root(float x) { return System.MathF.Sqrt(x); }
  public static object Setup() { return new System.AppDomainSetup(); }
  public static string Folder() { return System.Environment.GetFolderPath(System.Environment.SpecialFolder.Personal); }
  public static object Draw(System.Drawing.Bitmap bitmap) { return System.Drawing.Graphics.FromImage(bitmap); }
}
