// The animation description (the image set's "config" entry) as Velmara checked it:
// copies, valid after the image set is disposed.
using System.Collections.Generic;

namespace Velmara {

public sealed class FrameSpec {
  internal FrameSpec(long frame, string image, long x, long y, long delay, int bitmapIndex) {
    Frame = frame;
    Image = image;
    X = x;
    Y = y;
    Delay = delay;
    BitmapIndex = bitmapIndex;
  }

  public long Frame { get; private set; }     // 1-based number, its position + 1
  public string Image { get; private set; }   // the key of its bitmap, e.g. "1.png"
  public long X { get; private set; }         // where it goes on the canvas
  public long Y { get; private set; }
  public long Delay { get; private set; }     // milliseconds
  public int BitmapIndex { get; private set; }  // its bitmap's position in ImageSet.Bitmaps

  public override string ToString() { return "Frame " + Frame + ": " + Image + " at (" + X + ", " + Y + ") for " + Delay + " ms"; }
}

public sealed class Animation {
  internal Animation(long maxWidth, long maxHeight, long layer, long repeatX, long repeatY,
                     IReadOnlyList<FrameSpec> frames, long totalDelay) {
    MaxWidth = maxWidth;
    MaxHeight = maxHeight;
    Layer = layer;
    RepeatX = repeatX;
    RepeatY = repeatY;
    Frames = frames;
    TotalDelay = totalDelay;
  }

  public long MaxWidth { get; private set; }   // MaxSize_W: the canvas
  public long MaxHeight { get; private set; }  // MaxSize_H
  public long Layer { get; private set; }
  public long RepeatX { get; private set; }    // Repeat_Offset_X
  public long RepeatY { get; private set; }    // Repeat_Offset_Y
  public IReadOnlyList<FrameSpec> Frames { get; private set; }  // in showing order
  public long TotalDelay { get; private set; } // one pass, milliseconds
}

}  // namespace Velmara
