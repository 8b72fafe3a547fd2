// The animation description (the image set's "config" entry) as Velmara checked it:
// copies, valid after the image set is disposed.
using System.Collections.Generic;

namespace Velmara {

/// <summary>One frame of the animation, in showing order: which bitmap is shown where and
/// for how long. A copy of what Velmara checked: it stays valid after its
/// <see cref="ImageSet"/> is disposed.</summary>
public sealed class FrameSpec {
  internal FrameSpec(long frame, string image, long x, long y, long delay, int bitmapIndex) {
    Frame = frame;
    Image = image;
    X = x;
    Y = y;
    Delay = delay;
    BitmapIndex = bitmapIndex;
  }

  /// <summary>The frame's 1-based number: its position in <see cref="Animation.Frames"/> + 1.</summary>
  public long Frame { get; private set; }

  /// <summary>The key of the bitmap it shows, e.g. "1.png" (see
  /// <see cref="BitmapCollection"/>'s string indexer).</summary>
  public string Image { get; private set; }

  /// <summary>The column of the canvas where the bitmap's left edge goes.</summary>
  public long X { get; private set; }

  /// <summary>The row of the canvas where the bitmap's top edge goes.</summary>
  public long Y { get; private set; }

  /// <summary>How long the frame is shown, in milliseconds.</summary>
  public long Delay { get; private set; }

  /// <summary>The position of its bitmap in <see cref="ImageSet.Bitmaps"/>, the same
  /// bitmap as <see cref="Image"/> names.</summary>
  public int BitmapIndex { get; private set; }

  /// <summary>The frame in words, e.g. "Frame 1: 1.png at (0, 0) for 80 ms".</summary>
  public override string ToString() { return "Frame " + Frame + ": " + Image + " at (" + X + ", " + Y + ") for " + Delay + " ms"; }
}

/// <summary>The animation description (the image set's "config" entry) as Velmara parsed
/// and checked it. A copy: it stays valid after its <see cref="ImageSet"/> is
/// disposed.</summary>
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

  /// <summary>The canvas width in pixels (MaxSize_W), which every frame fits.</summary>
  public long MaxWidth { get; private set; }

  /// <summary>The canvas height in pixels (MaxSize_H).</summary>
  public long MaxHeight { get; private set; }

  /// <summary>The layer the host draws the animation on (Layer), as stored.</summary>
  public long Layer { get; private set; }

  /// <summary>The horizontal offset between repeats of the animation (Repeat_Offset_X).</summary>
  public long RepeatX { get; private set; }

  /// <summary>The vertical offset between repeats of the animation (Repeat_Offset_Y).</summary>
  public long RepeatY { get; private set; }

  /// <summary>The frames in showing order (read-only).</summary>
  public IReadOnlyList<FrameSpec> Frames { get; private set; }

  /// <summary>How long one pass takes, in milliseconds: the sum of the frames'
  /// <see cref="FrameSpec.Delay"/>.</summary>
  public long TotalDelay { get; private set; }

  /// <summary>The animation in words: canvas size, frame count and one pass's length.</summary>
  public override string ToString() {
    return "Animation " + MaxWidth + " x " + MaxHeight + ", " + Frames.Count + " frames, " + TotalDelay + " ms";
  }
}

}  // namespace Velmara
