// VELMARA_STATUS_* of velmara/velmara.h: one code for every way a call fails. A code
// newer than this assembly keeps its number; treat it like Internal.
namespace Velmara {

public enum Status {
  Ok = 0,
  InvalidArgument = 1,
  NotALiveHandle = 2,
  NoObject = 3,
  WrongKind = 4,
  OutOfRange = 5,
  ResourceMissing = 6,
  ResourceAreaDamaged = 7,
  ContainerDamaged = 8,
  RecordsDamaged = 9,
  TypeNotAllowed = 10,
  ImageDamaged = 11,
  TextInvalid = 12,
  DescriptionInvalid = 13,
  OverLimit = 14,
  OutOfMemory = 15,
  IncompatibleVersion = 16,
  Cancelled = 17,
  Internal = 18,
}

}  // namespace Velmara
