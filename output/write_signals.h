#pragma once
// A program that writes files calls this first. Past a file-size limit (ulimit -f) the
// system sends SIGXFSZ, whose default ends the program at once and leaves its temporary
// behind; ignored, the write fails with EFBIG instead, and the writer reports
// "cannot write "OUT": File too large" and removes what it made. Nothing on Windows.

namespace quillora::output {

void IgnoreFileSizeSignal();

}  // namespace quillora::output
