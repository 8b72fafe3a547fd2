// The bitmaps of an image set ("bitmaps"): a list in stored order that is also looked up
// by key, and each bitmap's pixels (RGBA8, straight alpha, rows top-down, no padding)
// and PNG file, copied out of the set on request.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace Velmara {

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

  public int Index { get; private set; }     // its position in the set's bitmaps
  public string Key { get; private set; }    // e.g. "1.png"
  public int Width { get; private set; }
  public int Height { get; private set; }

  // A copy of the pixels: Width * Height * 4 bytes, R, G, B, A.
  public byte[] CopyRgba() {
    return images.Read(live => {
      var data = images.BitmapAt(live, entry, Index);
      return Copy(data.rgba, data.rgbaSize);
    });
  }

  // A copy of the PNG file as stored.
  public byte[] CopyPng() {
    return images.Read(live => {
      var data = images.BitmapAt(live, entry, Index);
      return Copy(data.png, data.pngSize);
    });
  }

  public override string ToString() { return "Bitmap " + Key + " " + Width + " x " + Height; }

  static byte[] Copy(IntPtr from, UIntPtr size) {
    ulong count = (ulong)size;
    if (count > int.MaxValue) throw new OverflowException("a bitmap of " + count + " bytes does not fit a byte[]");
    var bytes = new byte[(int)count];
    if (bytes.Length > 0) Marshal.Copy(from, bytes, 0, bytes.Length);
    return bytes;
  }
}

public sealed class BitmapCollection : IReadOnlyList<Bitmap> {
  readonly ImageSet images;
  readonly UIntPtr entry;
  readonly Bitmap[] cache;

  internal BitmapCollection(ImageSet images, UIntPtr entry, int count) {
    this.images = images;
    this.entry = entry;
    cache = new Bitmap[count];
  }

  public int Count { get { return cache.Length; } }

  // The bitmap at position index (stored order).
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

  // The bitmap with that key (exact, case-sensitive); KeyNotFoundException when none.
  public Bitmap this[string key] {
    get {
      Bitmap bitmap;
      if (!TryGetValue(key, out bitmap)) throw new KeyNotFoundException("no bitmap has the key \"" + key + "\"");
      return bitmap;
    }
  }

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

  public bool ContainsKey(string key) {
    Bitmap unused;
    return TryGetValue(key, out unused);
  }

  public IEnumerator<Bitmap> GetEnumerator() {
    for (int index = 0; index < cache.Length; ++index) yield return this[index];
  }

  IEnumerator IEnumerable.GetEnumerator() { return GetEnumerator(); }
}

}  // namespace Velmara
