// A failed Velmara call or plug-in export, with Velmara's status code and message.
using System;

namespace Velmara {

/// <summary>A failed Velmara call or plug-in export: what failed (<see cref="Call"/>), the code
/// to branch on (<see cref="Status"/>) and Velmara's message, which says what was wrong and
/// where.</summary>
public class VelmaraException : Exception {
  /// <summary>An exception for a failed call; its message joins all four parts.</summary>
  /// <param name="call">The function that failed, e.g. "GetImages".</param>
  /// <param name="status">Velmara's status code for the failure.</param>
  /// <param name="statusText">Velmara's fixed text for the status.</param>
  /// <param name="velmaraMessage">Velmara's message: what was wrong and where.</param>
  public VelmaraException(string call, Status status, string statusText, string velmaraMessage)
      : base(call + ": " + statusText + " (" + (int)status + "): " + velmaraMessage) {
    Call = call;
    Status = status;
    StatusText = statusText;
    VelmaraMessage = velmaraMessage;
  }

  /// <summary>The function that failed, e.g. "GetImages" or "Velmara_ImageSetBitmap".</summary>
  public string Call { get; private set; }

  /// <summary>What to branch on; the message may be reworded between releases. A code newer
  /// than this assembly has no name in <see cref="Velmara.Status"/>: treat it like
  /// <see cref="Velmara.Status.Internal"/>.</summary>
  public Status Status { get; private set; }

  /// <summary>Velmara's fixed text for the status, e.g. "container damaged".</summary>
  public string StatusText { get; private set; }

  /// <summary>Velmara's message: what was wrong and where.</summary>
  public string VelmaraMessage { get; private set; }
}

}  // namespace Velmara
