// The image set behind one Velmara handle, as a plug-in's GetImages made it. Texts and
// the animation come out as copies; bitmaps are read through the set while it lives and
// copied out on request. Every read after Dispose throws ObjectDisposedException. Reads
// and Dispose may race on different threads: the handle is freed only after the reads
// that hold it end (SafeHandle's reference count).
using System;
using System.Collections.Generic;

namespace Velmara {

/// <summary>The image set that one <see cref="Plugin.GetImages"/> call made: the animation's
/// version text, its description, its bitmaps. The caller owns it and disposes it, which
/// frees its Velmara handle (else the finalizer does). Texts and <see cref="Animation"/>
/// are copies; bitmaps are read out of the set while it lives. After
/// <see cref="Dispose"/> every read throws <see cref="ObjectDisposedException"/>; a read
/// racing a Dispose on another thread finishes first. The set stays readable after its
/// <see cref="Plugin"/> is disposed: it lives in Velmara.</summary>
public sealed class ImageSet : IDisposable {
  readonly Native.Api velmara;
  readonly ImageSetHandle handle;
  readonly string source;
  Animation animation;
  BitmapCollection bitmaps;

  internal ImageSet(Native.Api velmara, ImageSetHandle handle, string source) {
    this.velmara = velmara;
    this.handle = handle;
    this.source = source;
  }

  /// <summary>The animation's version text (the "version" entry), a copy.</summary>
  /// <exception cref="ObjectDisposedException">The set is disposed.</exception>
  /// <exception cref="KeyNotFoundException">The set has no "version" entry.</exception>
  /// <exception cref="VelmaraException">The entry is not a string, or Velmara cannot read it.</exception>
  public string Version { get { return StringEntry(Native.KeyVersion); } }

  /// <summary>The animation description as stored (the "config" entry, JSON), a copy.</summary>
  /// <exception cref="ObjectDisposedException">The set is disposed.</exception>
  /// <exception cref="KeyNotFoundException">The set has no "config" entry.</exception>
  /// <exception cref="VelmaraException">The entry is not a string, or Velmara cannot read it.</exception>
  public string Config { get { return StringEntry(Native.KeyConfig); } }

  /// <summary>The animation description as Velmara parsed and checked it, made once per
  /// set; a copy that stays valid after the set is disposed.</summary>
  /// <exception cref="ObjectDisposedException">The set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read the description.</exception>
  public Animation Animation {
    get {
      return Read(live => {
        if (animation != null) return animation;
        var data = new Native.AnimationData { size = (uint)System.Runtime.InteropServices.Marshal.SizeOf(typeof(Native.AnimationData)) };
        Native.Check(velmara, "Velmara_ImageSetAnimation", velmara.ImageSetAnimation(live, ref data));
        var frames = new List<FrameSpec>();
        for (ulong index = 0; index < (ulong)data.frameCount; ++index) {
          var frame = new Native.FrameData { size = (uint)System.Runtime.InteropServices.Marshal.SizeOf(typeof(Native.FrameData)) };
          Native.Check(velmara, "Velmara_ImageSetFrame", velmara.ImageSetFrame(live, (UIntPtr)index, ref frame));
          frames.Add(new FrameSpec(frame.frame, Native.Utf8(frame.image, frame.imageLength), frame.x, frame.y,
                                   frame.delay, checked((int)(ulong)frame.bitmapIndex)));
        }
        animation = new Animation(data.maxSizeW, data.maxSizeH, data.layer, data.repeatOffsetX, data.repeatOffsetY,
                                  frames.AsReadOnly(), data.totalDelay);
        return animation;
      });
    }
  }

  /// <summary>The frame images (the "bitmaps" entry), by position or by key; valid while the
  /// set lives.</summary>
  /// <exception cref="ObjectDisposedException">The set is disposed.</exception>
  /// <exception cref="KeyNotFoundException">The set has no "bitmaps" entry.</exception>
  /// <exception cref="VelmaraException">The entry is not bitmaps, or Velmara cannot read it.</exception>
  public BitmapCollection Bitmaps {
    get {
      return Read(live => {
        if (bitmaps != null) return bitmaps;
        UIntPtr entry = Entry(live, Native.KeyBitmaps, Native.KindBitmaps);
        UIntPtr count;
        Native.Check(velmara, "Velmara_ImageSetBitmapCount", velmara.ImageSetBitmapCount(live, entry, out count));
        bitmaps = new BitmapCollection(this, entry, checked((int)(ulong)count));
        return bitmaps;
      });
    }
  }

  /// <summary>The keys of the set's entries in stored order ("version", "config",
  /// "bitmaps"), a copy.</summary>
  /// <exception cref="ObjectDisposedException">The set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read the entries.</exception>
  public IReadOnlyList<string> Keys {
    get {
      return Read(live => {
        var keys = new List<string>();
        foreach (var entry in Entries(live)) keys.Add(entry.Key);
        return keys.AsReadOnly();
      });
    }
  }

  /// <summary>The set as the runtime's string-keyed dictionary, for hosts written against
  /// that form: each string entry ("version", "config") as a <see cref="string"/>, each
  /// bitmaps entry ("bitmaps") as a <c>Dictionary&lt;string, System.Drawing.Bitmap&gt;</c> in
  /// <c>PixelFormat.Format32bppArgb</c>, equal pixel for pixel to the straight-alpha RGBA.
  /// Needs System.Drawing: on .NET the System.Drawing.Common package, on Mono libgdiplus;
  /// nothing else in this assembly loads it.</summary>
  /// <returns>A new dictionary. The caller owns the System.Drawing bitmaps in it and
  /// disposes them; they outlive the set.</returns>
  /// <exception cref="ObjectDisposedException">The set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read an entry.</exception>
  /// <exception cref="System.TypeInitializationException">System.Drawing cannot start
  /// (libgdiplus missing on Mono).</exception>
  /// <exception cref="PlatformNotSupportedException">System.Drawing.Common does not run on
  /// this platform: from 6.0 on it runs on Windows alone (6.0 elsewhere only behind a
  /// runtime switch).</exception>
  public Dictionary<string, object> ToDictionary() {
    return Read(live => {
      var result = new Dictionary<string, object>();
      foreach (var entry in Entries(live)) {
        if (entry.Value == Native.KindString) {
          result[entry.Key] = StringAt(live, FindEntry(live, entry.Key));
        } else if (entry.Value == Native.KindBitmaps) {
          result[entry.Key] = DrawingBitmaps.Of(this, FindEntry(live, entry.Key));
        }
      }
      return result;
    });
  }

  /// <summary>Whether <see cref="Dispose"/> was called.</summary>
  public bool IsDisposed { get { return handle.IsClosed; } }

  /// <summary>Frees the set's Velmara handle: at once, or when a read on another thread
  /// ends. A second call does nothing.</summary>
  public void Dispose() { handle.Dispose(); }

  /// <summary>The set in words: the plug-in file it came from, and whether it is disposed.</summary>
  public override string ToString() { return "ImageSet of " + source + (IsDisposed ? " (disposed)" : ""); }

  // ---- the handle and the native calls -------------------------------------------------

  internal Native.Api Velmara { get { return velmara; } }

  // Runs read with the live handle value, which stays valid until read returns.
  internal T Read<T>(Func<IntPtr, T> read) {
    bool added = false;
    try {
      try {
        handle.DangerousAddRef(ref added);
      } catch (ObjectDisposedException) {
        throw new ObjectDisposedException("ImageSet", "the image set of " + source + " is disposed");
      }
      return read(handle.DangerousGetHandle());
    } finally {
      if (added) handle.DangerousRelease();
    }
  }

  internal Native.BitmapData BitmapAt(IntPtr live, UIntPtr entry, int index) {
    var data = new Native.BitmapData { size = (uint)System.Runtime.InteropServices.Marshal.SizeOf(typeof(Native.BitmapData)) };
    Native.Check(velmara, "Velmara_ImageSetBitmap", velmara.ImageSetBitmap(live, entry, (UIntPtr)(uint)index, ref data));
    return data;
  }

  internal UIntPtr BitmapCount(IntPtr live, UIntPtr entry) {
    UIntPtr count;
    Native.Check(velmara, "Velmara_ImageSetBitmapCount", velmara.ImageSetBitmapCount(live, entry, out count));
    return count;
  }

  string StringEntry(string key) {
    return Read(live => StringAt(live, Entry(live, key, Native.KindString)));
  }

  string StringAt(IntPtr live, UIntPtr index) {
    IntPtr text;
    UIntPtr length;
    Native.Check(velmara, "Velmara_ImageSetString", velmara.ImageSetString(live, index, out text, out length));
    return Native.Utf8(text, length);
  }

  List<KeyValuePair<string, int>> Entries(IntPtr live) {
    UIntPtr count;
    Native.Check(velmara, "Velmara_ImageSetEntryCount", velmara.ImageSetEntryCount(live, out count));
    var entries = new List<KeyValuePair<string, int>>();
    for (ulong index = 0; index < (ulong)count; ++index) {
      IntPtr key;
      UIntPtr keyLength;
      int kind;
      Native.Check(velmara, "Velmara_ImageSetEntry", velmara.ImageSetEntry(live, (UIntPtr)index, out key, out keyLength, out kind));
      entries.Add(new KeyValuePair<string, int>(Native.Utf8(key, keyLength), kind));
    }
    return entries;
  }

  UIntPtr FindEntry(IntPtr live, string key) {
    byte[] bytes = Native.Key(key);
    int found;
    UIntPtr index;
    Native.Check(velmara, "Velmara_ImageSetFindEntry",
                 velmara.ImageSetFindEntry(live, bytes, (UIntPtr)bytes.Length, out found, out index));
    if (found == 0) throw new KeyNotFoundException("the image set of " + source + " has no \"" + key + "\" entry");
    return index;
  }

  UIntPtr Entry(IntPtr live, string key, int kind) {
    UIntPtr index = FindEntry(live, key);
    IntPtr unusedKey;
    UIntPtr unusedLength;
    int foundKind;
    Native.Check(velmara, "Velmara_ImageSetEntry", velmara.ImageSetEntry(live, index, out unusedKey, out unusedLength, out foundKind));
    if (foundKind != kind) {
      throw new VelmaraException("Velmara_ImageSetEntry", Status.WrongKind, Native.Utf8(velmara.StatusText((int)Status.WrongKind)),
                                 "the \"" + key + "\" entry of the image set of " + source + " is of kind " + foundKind +
                                 ", not " + kind);
    }
    return index;
  }
}

}  // namespace Velmara
