// `quillora play PLUGIN [--loops N] [--scale K]`: plays the plug-in's animation in a
// window (player.h).

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "host/commands.h"
#include "host/export/read_animation.h"
#include "host/play/player.h"

namespace quillora::host {

namespace {

// The parser writes straight into these fields; the defaults in PlayOptions stand for options not
// given.
struct PlayCommandOptions {
  std::string plugin;
  PlayOptions play;
};

}  // namespace

void AddPlayCommand(CLI::App& app, std::ostream& /*out*/) {
  // Shared because the parser keeps references to the fields and fills them after this function
  // has returned; the callback's copy of the pointer keeps them alive.
  auto given = std::make_shared<PlayCommandOptions>();
  CLI::App* command = app.add_subcommand(
      "play", "Play a plug-in's animation in a window (space pauses, arrows step, Esc closes)");
  command->add_option("plugin", given->plugin, "The plug-in file")->required();
  command
      ->add_option("--loops", given->play.loops,
                   "Passes through the frames before the window closes; 0 (default): until "
                   "it is closed")
      ->check(CLI::Range(0, 65'535));
  // CheckedScale tests the same bounds again, but here a bad value is refused before the plug-in
  // is read.
  command->add_option("--scale", given->play.scale, "Whole-number zoom, 1 (default) to 8")
      ->check(CLI::Range(1, kMaxScale));
  command->footer("Example:\n  quillora play Brindleway_16.so --scale 2 --loops 1");
  command->callback([given] { PlayAnimation(ReadAnimation(given->plugin), given->play); });
}

}  // namespace quillora::host
