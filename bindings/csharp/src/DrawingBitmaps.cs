// System.Drawing bitmaps made from an image set's bitmaps, for ImageSet.ToDictionary.
// Kept apart so that only a host that asks for them loads System.Drawing.
using System;
using System.Collections.Generic;
using System.Drawing;
using System.Drawing.Imaging;
using System.Runtime.InteropServices;

namespace Velmara {

static class DrawingBitmaps {
  // Every bitmap of bitmaps entry entry, keyed as stored; on a failure the bitmaps made
  // so far are disposed.
  public static Dictionary<string, System.Drawing.Bitmap> Of(ImageSet images, UIntPtr entry) {
    var result = new Dictionary<string, System.Drawing.Bitmap>();
    try {
      images.Read(live => {
        ulong count = (ulong)images.BitmapCount(live, entry);
        for (ulong index = 0; index < count; ++index) {
          var data = images.BitmapAt(live, entry, checked((int)index));
          result.Add(Native.Utf8(data.key, data.keyLength), FromRgba(data));
        }
        return 0;
      });
    } catch {
      foreach (var bitmap in result.Values) bitmap.Dispose();
      throw;
    }
    return result;
  }

  // Format32bppArgb holds straight alpha, each pixel as the 32-bit value 0xAARRGGBB, so
  // in memory B, G, R, A: the RGBA bytes with red and blue swapped, row by row (the
  // bitmap's stride may pad its rows).
  static System.Drawing.Bitmap FromRgba(Native.BitmapData data) {
    int width = checked((int)data.width);
    int height = checked((int)data.height);
    if ((ulong)data.rgbaSize != (ulong)width * (ulong)height * 4)
      throw new InvalidOperationException("a bitmap of " + width + " x " + height + " with " + (ulong)data.rgbaSize + " bytes of pixels");
    var bitmap = new System.Drawing.Bitmap(width, height, PixelFormat.Format32bppArgb);
    try {
      BitmapData locked = bitmap.LockBits(new Rectangle(0, 0, width, height), ImageLockMode.WriteOnly,
                                          PixelFormat.Format32bppArgb);
      try {
        var row = new byte[width * 4];
        for (int y = 0; y < height; ++y) {
          Marshal.Copy(data.rgba + y * row.Length, row, 0, row.Length);
          for (int at = 0; at < row.Length; at += 4) {
            byte red = row[at];
            row[at] = row[at + 2];
            row[at + 2] = red;
          }
          Marshal.Copy(row, 0, locked.Scan0 + y * locked.Stride, row.Length);
        }
      } finally {
        bitmap.UnlockBits(locked);
      }
    } catch {
      bitmap.Dispose();
      throw;
    }
    return bitmap;
  }
}

}  // namespace Velmara
