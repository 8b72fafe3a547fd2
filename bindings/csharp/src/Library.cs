// The loaded Velmara itself: its versions and its live handles.
using System;

namespace Velmara {

/// <summary>The one Velmara of the process, which this assembly loads on first use (see the
/// README for where it looks): its versions and its live handles.</summary>
public static class Library {
  /// <summary>The loaded Velmara's release version, e.g. "1.0.4.0".</summary>
  /// <exception cref="DllNotFoundException">Velmara is not found (set VELMARA_LIBRARY, or load
  /// a plug-in first).</exception>
  /// <exception cref="VelmaraException">The loaded Velmara's ABI is one this assembly cannot
  /// use (<see cref="Status.IncompatibleVersion"/>).</exception>
  public static string Version { get { return Native.Utf8(Native.Velmara.Version()); } }

  /// <summary>The loaded Velmara's ABI version (major, minor); this assembly needs major 1,
  /// minor 0 or more.</summary>
  /// <exception cref="DllNotFoundException">Velmara is not found.</exception>
  /// <exception cref="VelmaraException">The ABI is one this assembly cannot use.</exception>
  public static Version AbiVersion {
    get {
      uint major, minor;
      Native.Check(Native.Velmara, "Velmara_GetAbiVersion", Native.Velmara.GetAbiVersion(out major, out minor));
      return new Version((int)major, (int)minor);
    }
  }

  /// <summary>Where Velmara was found: a path, or the file name that the loader resolved.</summary>
  /// <exception cref="DllNotFoundException">Velmara is not found.</exception>
  /// <exception cref="VelmaraException">The ABI is one this assembly cannot use.</exception>
  public static string Path { get { return Native.Velmara.Path; } }

  /// <summary>How many Velmara handles the process holds: 0 once every image set is disposed
  /// (or finalized).</summary>
  /// <exception cref="DllNotFoundException">Velmara is not found.</exception>
  /// <exception cref="VelmaraException">The ABI is one this assembly cannot use.</exception>
  public static long LiveHandleCount {
    get {
      UIntPtr count;
      Native.Check(Native.Velmara, "Velmara_LiveHandleCount", Native.Velmara.LiveHandleCount(out count));
      return (long)(ulong)count;
    }
  }
}

}  // namespace Velmara
