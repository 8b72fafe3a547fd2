// quillora-frame-art OUTPUT_DIR [--sheet FILE] [--force]: draws the animation's 14 frames
// and writes them as 1.png to 14.png in the stored PNG form, the folder whole by quillora's
// output rules (output/): an existing folder or sheet is replaced only with --force. The
// same bytes on every run.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "output/output_files.h"
#include "output/pending_folder.h"
#include "png/frame_png.h"
#include "tools/frame_art/canvas.h"
#include "tools/frame_art/frames.h"

namespace {

using quillora::frame_art::kFrameCount;
using quillora::frame_art::kFrameSize;

// The area the figure and its shadow keep to, in every frame, and reach in some frame.
constexpr int kLeftColumn = 47;
constexpr int kRightColumn = 245;
constexpr int kTopRow = 31;
constexpr int kBottomRow = 295;

struct Extent {
  int left = kFrameSize;
  int right = -1;
  int top = kFrameSize;
  int bottom = -1;
};

void Extend(Extent& extent, const std::vector<std::uint8_t>& rgba) {
  for (int y = 0; y < kFrameSize; ++y) {
    for (int x = 0; x < kFrameSize; ++x) {
      if (rgba[(y * kFrameSize + x) * 4 + 3] == 0) continue;
      extent.left = std::min(extent.left, x);
      extent.right = std::max(extent.right, x);
      extent.top = std::min(extent.top, y);
      extent.bottom = std::max(extent.bottom, y);
    }
  }
}

// The figure's coverage of the shadow's rows must not change between frames, or the
// shadow would not be the same in all of them.
void CheckFeetAgree(const quillora::frame_art::Layer& first,
                    const quillora::frame_art::Layer& other, int frame) {
  for (int y = quillora::frame_art::kShadowTopRow - 1; y < kFrameSize; ++y) {
    for (int x = 0; x < kFrameSize; ++x) {
      if (first.Alpha(x, y) != other.Alpha(x, y)) {
        throw std::runtime_error("frame " + std::to_string(frame) +
                                 " covers the shadow differently at (" + std::to_string(x) + ", " +
                                 std::to_string(y) + ")");
      }
    }
  }
}

// Frames side by side on a checkerboard, scaled up, for looking at the art.
std::vector<std::byte> ContactSheet(const std::vector<std::vector<std::uint8_t>>& frames,
                                    int scale) {
  const int columns = 7;
  const int rows = static_cast<int>((frames.size() + columns - 1) / columns);
  const int cell = kFrameSize * scale;
  const int width = columns * cell;
  const int height = rows * cell;
  std::vector<std::uint8_t> sheet(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t index = (static_cast<std::size_t>(y) * width + x) * 4;
      const bool dark = ((x / 12) + (y / 12)) % 2 != 0;
      double r = dark ? 200 : 232;
      double g = r;
      double b = r;
      const std::size_t frame = static_cast<std::size_t>(y / cell) * columns + x / cell;
      if (frame < frames.size()) {
        const int fx = (x % cell) / scale;
        const int fy = (y % cell) / scale;
        const std::uint8_t* p = &frames[frame][(fy * kFrameSize + fx) * 4];
        const double a = p[3] / 255.0;
        r = p[0] * a + r * (1 - a);
        g = p[1] * a + g * (1 - a);
        b = p[2] * a + b * (1 - a);
      }
      sheet[index] = static_cast<std::uint8_t>(r + 0.5);
      sheet[index + 1] = static_cast<std::uint8_t>(g + 0.5);
      sheet[index + 2] = static_cast<std::uint8_t>(b + 0.5);
      sheet[index + 3] = 255;
    }
  }
  return quillora::png::WriteFramePng(sheet, static_cast<std::uint32_t>(width),
                                      static_cast<std::uint32_t>(height));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Draws the animation's frames and writes them as 1.png to 14.png."};
  std::filesystem::path outputDir;
  std::filesystem::path sheetPath;
  int sheetScale = 2;
  bool force = false;
  app.add_option("OUTPUT_DIR", outputDir, "folder to write the frames into")->required();
  app.add_option("--sheet", sheetPath, "also write all frames, scaled up, into one PNG");
  app.add_option("--scale", sheetScale, "scale of the sheet")->check(CLI::Range(1, 4));
  app.add_flag("-f,--force", force, "replace the folder and the sheet if they exist");
  CLI11_PARSE(app, argc, argv);

  try {
    using namespace quillora::frame_art;
    const std::array<Pose, kFrameCount> poses = FramePoses();
    std::vector<Layer> figures;
    for (const Pose& pose : poses) figures.push_back(RenderFigure(pose));
    for (int i = 1; i < kFrameCount; ++i) CheckFeetAgree(figures[0], figures[i], i + 1);

    const Shadow shadow = FitShadow(figures[0]);
    std::vector<std::vector<std::uint8_t>> frames;
    Extent extent;
    for (int i = 0; i < kFrameCount; ++i) {
      frames.push_back(Compose(figures[i], shadow));
      const std::size_t core = CountShadowCore(frames.back());
      if (core != kShadowCorePixels) {
        throw std::runtime_error("frame " + std::to_string(i + 1) + " has " + std::to_string(core) +
                                 " shadow core pixels");
      }
      Extend(extent, frames.back());
    }
    std::printf("drawn area: columns %d to %d, rows %d to %d\n", extent.left, extent.right,
                extent.top, extent.bottom);
    // The sheet first, so that art which breaks a rule can still be looked at.
    const quillora::output::Existing existing = quillora::output::ExistingFor(force);
    if (!sheetPath.empty()) {
      quillora::output::WriteOutputFile(sheetPath, ContactSheet(frames, sheetScale), existing);
    }
    if (extent.left != kLeftColumn || extent.right != kRightColumn || extent.top != kTopRow ||
        extent.bottom != kBottomRow) {
      throw std::runtime_error(
          "the frames must reach exactly columns 47 to 245 and rows 31 to 295");
    }

    quillora::output::PendingFolder folder(outputDir, existing);
    for (int i = 0; i < kFrameCount; ++i) {
      const std::vector<std::byte> png =
          quillora::png::WriteFramePng(frames[i], static_cast<std::uint32_t>(kFrameSize),
                                       static_cast<std::uint32_t>(kFrameSize));
      const std::string name = std::to_string(i + 1) + ".png";
      folder.WriteFile(name, png);
      std::printf("%s: %zu bytes\n", (outputDir / name).string().c_str(), png.size());
    }
    folder.Place();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillora-frame-art: %s\n", error.what());
    return 1;
  }
  return 0;
}
