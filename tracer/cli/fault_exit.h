// How the program ends when it faults.
#pragma once

// From here on a fault (an access violation, or any exception that nothing
// handles) ends the process at once with the exception's code as its
// nonzero status: no error dialog and no debugger, which would hold the
// plug-in's frame until its wait runs out, and keep the process alive after
// that. No-op outside Windows, where a fault already ends the process.
void EndProcessOnFault() noexcept;
