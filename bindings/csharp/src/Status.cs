// Velmara's status codes, number for number as velmara/velmara.h has them.
namespace Velmara {

/// <summary>How a Velmara call failed: the VELMARA_STATUS_* codes of velmara/velmara.h, one
/// for every way a call fails, carried by <see cref="VelmaraException.Status"/>. Branch on
/// this, not on the message. A code newer than this assembly keeps its number and has no
/// name here: treat it like <see cref="Internal"/>.</summary>
public enum Status {
  /// <summary>Success; never the status of a <see cref="VelmaraException"/>.</summary>
  Ok = 0,
  /// <summary>A call was given an argument it does not take: a null out-pointer, a wrong struct size member.</summary>
  InvalidArgument = 1,
  /// <summary>The handle was never made by Velmara, or is already freed.</summary>
  NotALiveHandle = 2,
  /// <summary>A live handle that refers to no object.</summary>
  NoObject = 3,
  /// <summary>The entry is of another kind than the call reads (a string where bitmaps were asked for).</summary>
  WrongKind = 4,
  /// <summary>An index past the end.</summary>
  OutOfRange = 5,
  /// <summary>The resource is absent from the plug-in.</summary>
  ResourceMissing = 6,
  /// <summary>The plug-in's resource area is damaged: its counts run past it.</summary>
  ResourceAreaDamaged = 7,
  /// <summary>The payload's LZMA-Alone container (header or data) is damaged.</summary>
  ContainerDamaged = 8,
  /// <summary>The serialized records of the payload, or their graph, are damaged.</summary>
  RecordsDamaged = 9,
  /// <summary>A record names a type outside the types an image set may hold.</summary>
  TypeNotAllowed = 10,
  /// <summary>A bitmap's PNG file is damaged.</summary>
  ImageDamaged = 11,
  /// <summary>A text that is not UTF-8 or holds a NUL.</summary>
  TextInvalid = 12,
  /// <summary>The animation description (the "config" entry) breaks a rule.</summary>
  DescriptionInvalid = 13,
  /// <summary>The payload goes past one of Velmara's limits or its memory budget.</summary>
  OverLimit = 14,
  /// <summary>An allocation failed, within the memory budget.</summary>
  OutOfMemory = 15,
  /// <summary>A caller needs an ABI version that the loaded Velmara lacks.</summary>
  IncompatibleVersion = 16,
  /// <summary>A callback asked the decode to stop.</summary>
  Cancelled = 17,
  /// <summary>A fault of Velmara's own (please report it); also how to treat a code newer than this assembly.</summary>
  Internal = 18,
}

}  // namespace Velmara
