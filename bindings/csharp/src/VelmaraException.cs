// A failed Velmara call or plug-in export, with Velmara's status code and message.
using System;

namespace Velmara {

public class VelmaraException : Exception {
  public VelmaraException(string call, Status status, string statusText, string velmaraMessage)
      : base(call + ": " + statusText + " (" + (int)status + "): " + velmaraMessage) {
    Call = call;
    Status = status;
    StatusText = statusText;
    VelmaraMessage = velmaraMessage;
  }

  // The function that failed, e.g. "GetImages".
  public string Call { get; private set; }

  // What to branch on; the message may be reworded between releases.
  public Status Status { get; private set; }

  // Velmara's fixed text for the status, e.g. "container damaged".
  public string StatusText { get; private set; }

  // Velmara's message: what was wrong and where.
  public string VelmaraMessage { get; private set; }
}

}  // namespace Velmara
