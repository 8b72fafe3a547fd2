#include "resources/lzma_alone.h"

#include <algorithm>
#include <exception>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "base/format_count.h"

#include <LzmaDec.h>
#include <LzmaEnc.h>

namespace quillora::resources {

namespace {

// Encoder tuning. None of it shows in the container; it only trades build time for size.
// Measured on the packed image set (331,294 bytes, mostly deflated frame images), a
// 316,252-byte mixed sample and 3.7 MB of deflated RGBA frames, level 9 throughout:
//   binary tree, 4-byte hash:  fb 64: 246,637 / 232,340 / 3,098,910 bytes
//                              fb 273: 246,849 / 232,384 / 3,098,877 bytes
//   binary tree, 2-byte hash:  fb 128: 246,353 / 232,342 / 3,071,194 bytes
//                              fb 273: 246,530 / 232,355 / 3,071,179 bytes
// A 2-byte hash with 128 fast bytes is smallest on the image data (0.2 % below the
// 4-byte-hash settings on the image set, 0.9 % on the frames) and takes about 0.2 s for
// the image set; on multi-megabyte inputs it is about twice as slow as a 4-byte hash.
constexpr int kEncoderLevel = kPackerLevel;
constexpr int kEncoderFastBytes = 128;
constexpr int kEncoderHashBytes = 2;

// Output is decoded in steps of this many bytes, so that a fault can be placed within
// one step of where it happened (the decoder itself does not say).
constexpr std::size_t kDecodeStep = 4096;

// An arriving container is read this much at a time at most.
constexpr std::size_t kReadPiece = 64 * 1024;

void* SdkAlloc(void* /*unused*/, std::size_t size) { return std::malloc(size); }
void SdkFree(void* /*unused*/, void* address) { std::free(address); }

// The SDK's stream interfaces pass the interface pointer back to the callback; the
// callback reaches its state because the interface is the first member of a
// standard-layout struct.
struct SpanInStream {
  ISeqInStream vtable;
  std::span<const std::byte> rest;
};

SRes ReadSpan(void* self, void* buffer, std::size_t* size) {
  auto* stream = static_cast<SpanInStream*>(self);
  const std::size_t count = std::min(*size, stream->rest.size());
  if (count != 0) std::memcpy(buffer, stream->rest.data(), count);
  stream->rest = stream->rest.subspan(count);
  *size = count;
  return SZ_OK;
}

// What the watcher throws stops the encoder (a short write) and is thrown again once it
// has stopped.
struct VectorOutStream {
  ISeqOutStream vtable;
  std::vector<std::byte>* out;
  const LzmaEncodeOutput* written;
  std::exception_ptr failure;
};

std::size_t WriteVector(void* self, const void* buffer, std::size_t size) {
  auto* stream = static_cast<VectorOutStream*>(self);
  const auto* bytes = static_cast<const std::byte*>(buffer);
  stream->out->insert(stream->out->end(), bytes, bytes + size);
  if (*stream->written && !stream->failure) {
    try {
      (*stream->written)({bytes, size});
    } catch (...) {
      stream->failure = std::current_exception();
      return 0;
    }
  }
  return size;
}

// What the report throws stops the encoder and is thrown again once it has stopped, never
// through the SDK's C frames.
struct ProgressSink {
  ICompressProgress vtable;
  const LzmaEncodeProgress* report;
  std::exception_ptr failure;
};

SRes ReportProgress(void* self, UInt64 inSize, UInt64 /*outSize*/) {
  auto* sink = static_cast<ProgressSink*>(self);
  try {
    if (inSize != ~UInt64{0}) (*sink->report)(inSize);
    return SZ_OK;
  } catch (...) {
    sink->failure = std::current_exception();
    return SZ_ERROR_PROGRESS;
  }
}

void PutLe(std::vector<std::byte>& out, std::uint64_t value, int byteCount) {
  for (int i = 0; i < byteCount; ++i) {
    out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
  }
}

std::uint64_t GetLe(std::span<const std::byte> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) {
    value = (value << 8) | std::to_integer<std::uint64_t>(bytes[i]);
  }
  return value;
}

std::string Hex(std::uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  }
  return "0x" + text;
}

[[noreturn]] void Fail(ContainerFault fault, const std::string& message) {
  throw ContainerError(fault, message);
}

// Owns the decoder's probability tables; the dictionary is the caller's output buffer.
class DecoderState {
 public:
  explicit DecoderState(std::span<const std::byte> properties) {
    LzmaDec_Construct(&state_);
    const SRes result =
        LzmaDec_AllocateProbs(&state_, reinterpret_cast<const Byte*>(properties.data()),
                              static_cast<unsigned>(properties.size()), &allocator_);
    if (result == SZ_ERROR_MEM) {
      Fail(ContainerFault::kOutOfMemory, "out of memory for the LZMA decoder's tables");
    }
    if (result != SZ_OK) {
      Fail(ContainerFault::kBadHeader,
           "the LZMA properties are not supported (error " + std::to_string(result) + ")");
    }
  }
  ~DecoderState() { LzmaDec_FreeProbs(&state_, &allocator_); }
  DecoderState(const DecoderState&) = delete;
  DecoderState& operator=(const DecoderState&) = delete;

  CLzmaDec* operator->() { return &state_; }
  CLzmaDec* Get() { return &state_; }
  [[nodiscard]] const CLzmaDec* Get() const { return &state_; }

 private:
  ISzAlloc allocator_ = {SdkAlloc, SdkFree};
  CLzmaDec state_;
};

class EncoderHandle {
 public:
  EncoderHandle() : handle_(LzmaEnc_Create(&allocator_)) {
    if (handle_ == nullptr) throw std::runtime_error("out of memory for the LZMA encoder");
  }
  ~EncoderHandle() { LzmaEnc_Destroy(handle_, &allocator_, &allocator_); }
  EncoderHandle(const EncoderHandle&) = delete;
  EncoderHandle& operator=(const EncoderHandle&) = delete;

  [[nodiscard]] CLzmaEncHandle Get() const { return handle_; }
  [[nodiscard]] ISzAlloc* Allocator() { return &allocator_; }

 private:
  ISzAlloc allocator_ = {SdkAlloc, SdkFree};
  CLzmaEncHandle handle_;
};

void CheckEncoder(SRes result, const char* step) {
  if (result != SZ_OK) {
    throw std::runtime_error(std::string("LZMA encoder failed while ") + step + " (error " +
                             std::to_string(result) + ")");
  }
}

}  // namespace

std::uint64_t MaxLzmaOutput(std::uint64_t compressedSize, std::uint64_t expansion) {
  if (expansion != 0 && compressedSize > std::numeric_limits<std::uint64_t>::max() / expansion) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return compressedSize * expansion;
}

std::uint64_t LzmaAloneHeader::DecoderTableBytes() const {
  // The SDK's table layout: its fixed probabilities, then 0x300 for each literal context.
  constexpr std::uint64_t kFixedProbabilities = 1846;
  constexpr std::uint64_t kLiteralProbabilities = 0x300;
  static_assert(sizeof(CLzmaProb) == 2);
  const unsigned contextBits = LiteralContextBits() + LiteralPositionBits();
  return (kFixedProbabilities + (kLiteralProbabilities << contextBits)) * sizeof(CLzmaProb);
}

void CheckStreamSize(std::uint64_t size, const LzmaDecodeLimits& limits) {
  if (size > limits.maxUncompressedSize) {
    Fail(ContainerFault::kTooLarge, "stated uncompressed size of " + FormatByteCount(size) +
                                        " is over the limit of " +
                                        FormatByteCount(limits.maxUncompressedSize));
  }
}

LzmaAloneHeader ParseLzmaAloneHeader(std::span<const std::byte> container,
                                     const LzmaDecodeLimits& limits) {
  if (container.size() < kLzmaAloneHeaderSize) {
    Fail(ContainerFault::kBadHeader, "container is " + FormatByteCount(container.size()) +
                                         " long, shorter than its " +
                                         std::to_string(kLzmaAloneHeaderSize) + "-byte header");
  }
  LzmaAloneHeader header;
  header.properties = std::to_integer<std::uint8_t>(container[0]);
  header.dictionarySize = static_cast<std::uint32_t>(GetLe(container.subspan(1, 4)));
  header.uncompressedSize = GetLe(container.subspan(5, 8));

  if (header.properties > kMaxLzmaProperties) {
    Fail(ContainerFault::kBadHeader, "properties byte " + std::to_string(header.properties) +
                                         " is out of range (at most " +
                                         std::to_string(kMaxLzmaProperties) + ")");
  }
  if (header.uncompressedSize == kUnknownSize) {
    Fail(ContainerFault::kBadHeader,
         "uncompressed size at offset 5 is the unknown-size value (all 64 bits set); this "
         "container must state its size");
  }
  CheckStreamSize(header.uncompressedSize, limits);
  return header;
}

namespace {

// The one encode behind both forms: the packer's settings, the header with size stated
// (patched by the streaming form once the input has ended), the LZMA data after it.
std::vector<std::byte> EncodeFrom(ISeqInStream* in, std::uint64_t size, std::size_t reserve,
                                  const LzmaEncodeProgress& progress, int level,
                                  const LzmaEncodeOutput& written) {
  EncoderHandle encoder;

  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = std::clamp(level, 0, kEncoderLevel);
  props.dictSize = kLzmaDictionarySize;
  props.lc = 3;
  props.lp = 0;
  props.pb = 2;
  if (props.level == kEncoderLevel) {
    props.algo = 1;
    props.fb = kEncoderFastBytes;
    props.btMode = 1;
    props.numHashBytes = kEncoderHashBytes;
  }
  props.writeEndMark = 0;
  props.numThreads = 1;
  // reduceSize stays at "unknown": given the input size, the encoder would shrink the
  // dictionary for small inputs, and the header must always say 8 MiB.
  CheckEncoder(LzmaEnc_SetProps(encoder.Get(), &props), "setting its properties");

  Byte encodedProps[LZMA_PROPS_SIZE];
  SizeT propsSize = LZMA_PROPS_SIZE;
  CheckEncoder(LzmaEnc_WriteProperties(encoder.Get(), encodedProps, &propsSize),
               "writing its properties");
  const std::span<const std::byte> propsView(reinterpret_cast<const std::byte*>(encodedProps),
                                             propsSize);
  if (propsSize != LZMA_PROPS_SIZE || encodedProps[0] != kLzmaProperties ||
      GetLe(propsView.subspan(1, 4)) != kLzmaDictionarySize) {
    throw std::runtime_error("LZMA encoder wrote unexpected properties " + Hex(encodedProps[0], 2) +
                             " / dictionary " + Hex(GetLe(propsView.subspan(1, 4)), 8));
  }

  std::vector<std::byte> out;
  out.reserve(reserve);
  out.insert(out.end(), propsView.begin(), propsView.end());
  PutLe(out, size, 8);
  if (written) written(out);

  VectorOutStream sink{{WriteVector}, &out, &written, nullptr};
  ProgressSink progressSink{{ReportProgress}, &progress, nullptr};
  const SRes result =
      LzmaEnc_Encode(encoder.Get(), &sink.vtable, in, progress ? &progressSink.vtable : nullptr,
                     encoder.Allocator(), encoder.Allocator());
  if (progressSink.failure) std::rethrow_exception(progressSink.failure);
  if (sink.failure) std::rethrow_exception(sink.failure);
  CheckEncoder(result, "compressing");
  return out;
}

// The input of the streaming form; what its function throws is kept and thrown again once
// the encoder has stopped, never through the SDK's C frames.
struct FunctionInStream {
  ISeqInStream vtable;
  const LzmaEncodeInput* input;
  std::uint64_t total = 0;
  std::exception_ptr failure;
};

SRes ReadFunction(void* self, void* buffer, std::size_t* size) {
  auto* stream = static_cast<FunctionInStream*>(self);
  try {
    const std::size_t given = (*stream->input)({static_cast<std::byte*>(buffer), *size});
    *size = std::min(given, *size);
    stream->total += *size;
    return SZ_OK;
  } catch (...) {
    stream->failure = std::current_exception();
    *size = 0;
    return SZ_ERROR_READ;
  }
}

}  // namespace

std::vector<std::byte> EncodeLzmaAlone(std::span<const std::byte> data,
                                       const LzmaEncodeProgress& progress, int level) {
  SpanInStream in{{ReadSpan}, data};
  // Mostly incompressible payloads come out at about two thirds of their size.
  return EncodeFrom(&in.vtable, data.size(), kLzmaAloneHeaderSize + data.size() / 4 * 3 + 64,
                    progress, level, {});
}

std::vector<std::byte> EncodeLzmaAloneStreaming(const LzmaEncodeInput& input,
                                                const LzmaEncodeProgress& progress, int level,
                                                const LzmaEncodeOutput& written) {
  FunctionInStream in{{ReadFunction}, &input, 0, nullptr};
  std::vector<std::byte> out;
  try {
    out = EncodeFrom(&in.vtable, 0, kLzmaAloneHeaderSize + (std::size_t{1} << 16), progress, level,
                     written);
  } catch (const std::runtime_error&) {
    if (in.failure) std::rethrow_exception(in.failure);
    throw;
  }
  if (in.failure) std::rethrow_exception(in.failure);
  for (int i = 0; i < 8; ++i) {
    out[5 + static_cast<std::size_t>(i)] = static_cast<std::byte>((in.total >> (8 * i)) & 0xFF);
  }
  return out;
}

// The decoder's probability tables and its position; the dictionary is the output buffer.
struct LzmaAloneStream::State {
  explicit State(std::span<const std::byte> properties) : decoder(properties) {}
  DecoderState decoder;
};

LzmaAloneStream::LzmaAloneStream(std::span<const std::byte> container,
                                 const LzmaDecodeLimits& limits)
    : container_(container) {
  const LzmaAloneHeader header = ParseLzmaAloneHeader(container, limits);
  data_ = container.subspan(kLzmaAloneHeaderSize);
  const std::uint64_t stated = header.uncompressedSize;

  // No LZMA stream yields more than kMaxLzmaExpansion bytes per compressed byte, so a
  // size the data cannot reach is refused here, before its buffer is allocated.
  const std::uint64_t reachable = MaxLzmaOutput(data_.size(), limits.maxExpansion);
  if (stated > reachable) {
    Fail(ContainerFault::kEndedEarly, "payload ends early: " + FormatByteCount(data_.size()) +
                                          " of LZMA data can yield at most " +
                                          FormatByteCount(reachable) + ", but " +
                                          FormatByteCount(stated) + " are stated");
  }
  Start(container.first(LZMA_PROPS_SIZE), stated);
}

LzmaAloneStream::LzmaAloneStream(std::span<const std::byte> header, LzmaContainerInput input,
                                 const LzmaDecodeLimits& limits)
    : input_(std::move(input)) {
  const LzmaAloneHeader parsed = ParseLzmaAloneHeader(header, limits);
  Start(header.first(LZMA_PROPS_SIZE), parsed.uncompressedSize);
}

void LzmaAloneStream::Start(std::span<const std::byte> properties, std::uint64_t stated) {
  if (stated > std::numeric_limits<SizeT>::max()) {
    Fail(ContainerFault::kTooLarge, "stated uncompressed size of " + FormatByteCount(stated) +
                                        " does not fit this machine's address space");
  }

  state_ = std::make_unique<State>(properties);
  size_ = static_cast<std::size_t>(stated);
  // Not zero-filled: every byte is written by the decoder before anyone reads it.
  out_.reset(new std::byte[size_]);
  // The output buffer is the dictionary: it holds the whole stream, so the decoder never
  // wraps and needs no window of its own, whatever dictionary size the header states.
  CLzmaDec* decoder = state_->decoder.Get();
  decoder->dic = reinterpret_cast<Byte*>(out_.get());
  decoder->dicBufSize = size_;
  LzmaDec_Init(decoder);
}

LzmaAloneStream::~LzmaAloneStream() = default;

std::size_t LzmaAloneStream::Decoded() const { return state_->decoder.Get()->dicPos; }

std::string LzmaAloneStream::At(std::size_t dataOffset) const {
  return "container offset " + FormatCount(kLzmaAloneHeaderSize + dataOffset);
}

std::span<const std::byte> LzmaAloneStream::Unread() const {
  if (!input_) return data_.subspan(consumed_);
  return std::span<const std::byte>(window_).subspan(consumed_ - windowStart_);
}

bool LzmaAloneStream::ReadMore() {
  if (!input_ || inputEnded_) return false;
  // What the decoder has used goes; what it has not stays at the front.
  window_.erase(window_.begin(),
                window_.begin() + static_cast<std::ptrdiff_t>(consumed_ - windowStart_));
  windowStart_ = consumed_;
  const std::size_t kept = window_.size();
  window_.resize(kept + kReadPiece);
  const std::size_t given = std::min(input_({window_.data() + kept, kReadPiece}), kReadPiece);
  window_.resize(kept + given);
  inputEnded_ = given == 0;
  return given != 0;
}

std::size_t LzmaAloneStream::ContainerLength() {
  if (!input_) return container_.size();
  while (ReadMore()) {
  }
  return kLzmaAloneHeaderSize + windowStart_ + window_.size();
}

void LzmaAloneStream::DecodeTo(std::size_t end) {
  CLzmaDec* decoder = state_->decoder.Get();
  end = std::min(end, size_);
  // Whole steps from the start, wherever a caller stops, so that a fault is placed the
  // same way however the stream is read.
  // The first step runs even for an empty stream: it reads the range coder's start bytes.
  while (decoder->dicPos < end || !started_ || inStep_) {
    started_ = true;
    if (Unread().empty()) (void)ReadMore();
    const std::span<const std::byte> unread = Unread();
    const std::size_t produced = decoder->dicPos;
    // An arriving container may run dry inside a step; the step then goes on to its end
    // once more has come, and a fault is still told by where its step began.
    const std::size_t stepStart = produced / kDecodeStep * kDecodeStep;
    const std::size_t limit = std::min(size_, stepStart + kDecodeStep);
    if (!inStep_) stepInput_ = consumed_;
    SizeT inSize = unread.size();
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result =
        LzmaDec_DecodeToDic(decoder, limit, reinterpret_cast<const Byte*>(unread.data()), &inSize,
                            LZMA_FINISH_ANY, &status);
    if (result != SZ_OK) {
      if (decoder->needFlush != 0 && decoder->tempBuf[0] != 0) {
        Fail(ContainerFault::kInconsistent, "LZMA data is inconsistent: its first byte (" + At(0) +
                                                ") must be 0, found " +
                                                Hex(decoder->tempBuf[0], 2));
      }
      Fail(ContainerFault::kInconsistent,
           "LZMA data is inconsistent: decoding failed between output bytes " +
               FormatCount(stepStart) + " and " + FormatCount(limit) + " of " +
               FormatByteCount(size_) + ", reading from " + At(stepInput_));
    }
    consumed_ += inSize;
    inStep_ = decoder->dicPos < limit;
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      Fail(ContainerFault::kEndedEarly,
           "payload ends after " + FormatCount(decoder->dicPos) + " of " + FormatByteCount(size_) +
               ": the LZMA data carries an end marker there (" + At(consumed_) + ")");
    }
    if (status == LZMA_STATUS_NEEDS_MORE_INPUT && inSize == unread.size()) {
      if (ReadMore()) {
        inStep_ = true;
        continue;
      }
      if (decoder->needFlush != 0) {
        Fail(ContainerFault::kEndedEarly,
             "payload ends after " + FormatCount(decoder->dicPos) + " of " +
                 FormatByteCount(size_) +
                 ": the LZMA data stops inside the range coder's 5 start bytes (" +
                 FormatCount(consumed_) + " present)");
      }
      Fail(ContainerFault::kEndedEarly,
           "payload ends after " + FormatCount(decoder->dicPos) + " of " + FormatByteCount(size_));
    }
    if (decoder->dicPos == size_) break;
    if (decoder->dicPos == produced && inSize == 0) {
      // The decoder neither produced nor read anything: it would never get further.
      Fail(ContainerFault::kInconsistent, "LZMA decoder made no progress at output byte " +
                                              FormatCount(produced) + " of " +
                                              FormatByteCount(size_) + ", " + At(consumed_));
    }
  }
}

void LzmaAloneStream::Finish() {
  DecodeTo(size_);
  const CLzmaDec* decoder = state_->decoder.Get();
  // All stated bytes are out. A stream without an end marker finishes exactly here: no
  // match runs on past the end, the range coder is back at zero, and its last bytes are
  // the container's last bytes.
  if (decoder->remainLen != 0) {
    Fail(ContainerFault::kInconsistent, "LZMA data is inconsistent: a match runs " +
                                            FormatByteCount(decoder->remainLen) +
                                            " past the stated size of " + FormatByteCount(size_));
  }
  if (!Unread().empty() || ReadMore()) {
    const std::size_t length = ContainerLength();
    const std::size_t trailing = length - kLzmaAloneHeaderSize - consumed_;
    Fail(ContainerFault::kTrailingData,
         FormatByteCount(trailing) + (trailing == 1 ? " follows" : " follow") +
             " the end of the LZMA data at " + At(consumed_) + " (the container is " +
             FormatByteCount(length) + " long)");
  }
  if (decoder->code != 0) {
    Fail(ContainerFault::kInconsistent,
         "LZMA data is inconsistent: the range coder does not finish cleanly after the stated " +
             FormatByteCount(size_));
  }
}

std::vector<std::byte> DecodeLzmaAlone(std::span<const std::byte> container,
                                       const LzmaDecodeLimits& limits) {
  LzmaAloneStream stream(container, limits);
  stream.Finish();
  return {stream.Data(), stream.Data() + stream.Size()};
}

}  // namespace quillora::resources
