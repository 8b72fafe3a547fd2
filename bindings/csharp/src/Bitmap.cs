// The bitmaps of an image set ("bitmaps"): a list in stored order that is also looked up
// by key, and each bitmap's pixels (RGBA8, straight alpha, rows top-down, no padding)
// and PNG file, copied out of the set on request.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Velmara {

/// <summary>One bitmap of an image set: its key and size, and its pixels and PNG file,
/// which are read out of the set while it lives. Get one from
/// <see cref="ImageSet.Bitmaps"/>; it belongs to that set and needs no disposing.</summary>
public sealed class Bitmap {
  readonly ImageSet images;
  readonly UIntPtr entry;

  internal Bitmap(ImageSet images, UIntPtr entry, int index, string key, int width, int height) {
    this.images = images;
    this.entry = entry;
    Index = index;
    Key = key;
    Width = width;
    Height = height;
  }

  /// <summary>Its position in <see cref="ImageSet.Bitmaps"/> (stored order).</summary>
  public int Index { get; private set; }

  /// <summary>Its key in the set, e.g. "1.png"; <see cref="FrameSpec.Image"/> names it.</summary>
  public string Key { get; private set; }

  /// <summary>Its width in pixels.</summary>
  public int Width { get; private set; }

  /// <summary>Its height in pixels.</summary>
  public int Height { get; private set; }

  /// <summary>A copy of the pixels, which the caller owns: <c>Width * Height * 4</c>
  /// bytes, R, G, B, A (straight alpha), rows top-down with no padding.</summary>
  /// <returns>A new array; it stays valid after the set is disposed.</returns>
  /// <exception cref="ObjectDisposedException">The image set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read the bitmap.</exception>
  public byte[] CopyRgba() {
    return images.Read(live => {
      var data = images.BitmapAt(live, entry, Index);
      return Copy(data.rgba, data.rgbaSize);
    });
  }

  /// <summary>A copy of the complete PNG file as the set stores it, which the caller owns.</summary>
  /// <returns>A new array; it stays valid after the set is disposed.</returns>
  /// <exception cref="ObjectDisposedException">The image set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read the bitmap.</exception>
  public byte[] CopyPng() {
    return images.Read(live => {
      var data = images.BitmapAt(live, entry, Index);
      return Copy(data.png, data.pngSize);
    });
  }

  /// <summary>The bitmap in words, e.g. "Bitmap 1.png 16 x 16".</summary>
  public override string ToString() { return "Bitmap " + Key + " " + Width + " x " + Height; }

  static byte[] Copy(IntPtr from, UIntPtr size) {
    ulong count = (ulong)size;
    if (count > int.MaxValue) throw new OverflowException("a bitmap of " + count + " bytes does not fit a byte[]");
    var bytes = new byte[(int)count];
    if (bytes.Length > 0) Marshal.Copy(from, bytes, 0, bytes.Length);
    return bytes;
  }
}

/// <summary>The image set's bitmaps (its "bitmaps" entry): a read-only list in stored order
/// that is also looked up by key. Each <see cref="Bitmap"/> is made once and handed out
/// again on later lookups. Every read throws <see cref="ObjectDisposedException"/> once
/// the set is disposed.</summary>
public sealed class BitmapCollection : IReadOnlyList<Bitmap> {
  readonly ImageSet images;
  readonly UIntPtr entry;
  readonly Bitmap[] cache;

  internal BitmapCollection(ImageSet images, UIntPtr entry, int count) {
    this.images = images;
    this.entry = entry;
    cache = new Bitmap[count];
  }

  /// <summary>How many bitmaps the set holds.</summary>
  public int Count { get { return cache.Length; } }

  /// <summary>The bitmap at a position, in stored order.</summary>
  /// <param name="index">From 0 to <see cref="Count"/> - 1.</param>
  /// <exception cref="ArgumentOutOfRangeException"><paramref name="index"/> is outside the list.</exception>
  /// <exception cref="ObjectDisposedException">The image set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read the bitmap.</exception>
  public Bitmap this[int index] {
    get {
      if (index < 0 || index >= cache.Length)
        throw new ArgumentOutOfRangeException("index", "bitmap " + index + " of " + cache.Length);
      return images.Read(live => {
        if (cache[index] == null) {
          var data = images.BitmapAt(live, entry, index);
          cache[index] = new Bitmap(images, entry, index, Native.Utf8(data.key, data.keyLength),
                                    checked((int)data.width), checked((int)data.height));
        }
        return cache[index];
      });
    }
  }

  /// <summary>The bitmap with a key, e.g. "1.png" (exact, case-sensitive).</summary>
  /// <exception cref="ArgumentNullException"><paramref name="key"/> is null.</exception>
  /// <exception cref="KeyNotFoundException">No bitmap has that key.</exception>
  /// <exception cref="ObjectDisposedException">The image set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read the bitmaps.</exception>
  public Bitmap this[string key] {
    get {
      Bitmap bitmap;
      if (!TryGetValue(key, out bitmap)) throw new KeyNotFoundException("no bitmap has the key \"" + key + "\"");
      return bitmap;
    }
  }

  /// <summary>Looks a bitmap up by key (exact, case-sensitive), without throwing when none
  /// has it.</summary>
  /// <param name="key">The key, e.g. "1.png".</param>
  /// <param name="bitmap">The bitmap, or null when none has the key.</param>
  /// <returns>Whether a bitmap has the key.</returns>
  /// <exception cref="ArgumentNullException"><paramref name="key"/> is null.</exception>
  /// <exception cref="ObjectDisposedException">The image set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read the bitmaps.</exception>
  public bool TryGetValue(string key, out Bitmap bitmap) {
    if (key == null) throw new ArgumentNullException("key");
    int index = images.Read(live => {
      byte[] bytes = Native.Key(key);
      int found;
      UIntPtr position;
      Native.Check(images.Velmara, "Velmara_ImageSetFindBitmap", images.Velmara.ImageSetFindBitmap(
          live, entry, bytes, (UIntPtr)bytes.Length, out found, out position));
      return found == 0 ? -1 : checked((int)(ulong)position);
    });
    bitmap = index < 0 ? null : this[index];
    return bitmap != null;
  }

  /// <summary>Whether a bitmap has the key (exact, case-sensitive).</summary>
  /// <exception cref="ArgumentNullException"><paramref name="key"/> is null.</exception>
  /// <exception cref="ObjectDisposedException">The image set is disposed.</exception>
  /// <exception cref="VelmaraException">Velmara cannot read the bitmaps.</exception>
  public bool ContainsKey(string key) {
    Bitmap unused;
    return TryGetValue(key, out unused);
  }

  /// <summary>The bitmaps in stored order. Reading on after the set is disposed throws
  /// <see cref="ObjectDisposedException"/>.</summary>
  public IEnumerator<Bitmap> GetEnumerator() {
    for (int index = 0; index < cache.Length; ++index) yield return this[index];
  }

  IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
}

}  // namespace Velmara
