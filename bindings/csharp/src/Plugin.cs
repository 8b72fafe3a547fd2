// An animation plug-in loaded by path with the system's loader and called through its
// two exports. Loading runs the plug-in's code: load only plug-ins you trust. Image sets
// it made stay readable after it is disposed: they live in Velmara, not in the plug-in.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Velmara {

/// <summary>An animation plug-in file, loaded with the system's loader and called through its
/// two exports, GetName and GetImages. Loading runs the plug-in's code: load only
/// plug-ins you trust. The caller owns it and disposes it, which unloads the module (else
/// the finalizer does). Image sets it made stay readable after it is disposed: they live
/// in Velmara, not in the plug-in.</summary>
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

  /// <summary>Loads the plug-in file at a path, after Velmara (from VELMARA_LIBRARY, the
  /// process, this assembly's package or the system's search; else the one the plug-in's
  /// run path, its folder on Windows, brings in).</summary>
  /// <param name="path">The plug-in file (.so or .dll), absolute or relative to the current
  /// folder.</param>
  /// <returns>The loaded plug-in, which the caller disposes.</returns>
  /// <exception cref="ArgumentNullException"><paramref name="path"/> is null.</exception>
  /// <exception cref="DllNotFoundException">The file cannot be loaded (the message holds the
  /// loader's reason), or no Velmara is found.</exception>
  /// <exception cref="EntryPointNotFoundException">The file lacks GetName or GetImages: it
  /// is not an animation plug-in.</exception>
  /// <exception cref="VelmaraException">The Velmara it brings in has an ABI this assembly
  /// cannot use (<see cref="Status.IncompatibleVersion"/>).</exception>
  public static Plugin Load(string path) {
    if (path == null) throw new ArgumentNullException("path");
    string fullPath = System.IO.Path.GetFullPath(path);
    // Velmara first: a plug-in that is not beside one then finds it in the process.
    string notFound;
    Native.Api velmara = Native.VelmaraIfFound(out notFound);
    string reason;
    IntPtr loaded = OsLoader.Open(fullPath, out reason);
    if (loaded == IntPtr.Zero) throw new DllNotFoundException(fullPath + ": " + reason);
    var module = new PluginModuleHandle(loaded);
    try {
      return new Plugin(fullPath, module, velmara ?? Native.Velmara);
    } catch {
      module.Dispose();
      throw;
    }
  }

  /// <summary>The plug-in file's full path.</summary>
  public string Path { get; private set; }

  /// <summary>The animation's name: GetName, called once per plug-in, its text freed with
  /// Velmara_FreeName.</summary>
  /// <exception cref="ObjectDisposedException">The plug-in is disposed.</exception>
  /// <exception cref="VelmaraException">GetName failed; the status and message say why.</exception>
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

  /// <summary>A new image set: GetImages decodes the animation afresh on each call.</summary>
  /// <returns>The set, which the caller owns and disposes.</returns>
  /// <exception cref="ObjectDisposedException">The plug-in is disposed.</exception>
  /// <exception cref="VelmaraException">GetImages failed (a damaged payload, a limit); the
  /// status and message say why and where.</exception>
  public ImageSet GetImages() {
    Live();
    IntPtr handle;
    if (getImages(out handle) != Native.Ok) throw Native.LastError(velmara, "GetImages");
    return new ImageSet(velmara, new ImageSetHandle(velmara, handle), System.IO.Path.GetFileName(Path));
  }

  /// <summary>Unloads the plug-in. A second call does nothing.</summary>
  public void Dispose() { module.Dispose(); }

  /// <summary>The plug-in in words: its path.</summary>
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
