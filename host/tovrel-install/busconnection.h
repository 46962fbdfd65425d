// The installer's view of a bus socket: whether an event manager answers on it before the flow
// runs, and the cut of every connection this process holds to it, which ends the library's
// flow as a lost bus would when the installer is told to stop.
#pragma once

#include <string>
#include <vector>

// Connects to the socket once; false with the reason in the C library's words.
bool eventManagerAnswers(const std::string& socketPath, std::string* reason);
// The descriptors of this process's sockets connected to socketPath, in ascending order.
std::vector<int> connectionsTo(const std::string& socketPath);
// Shuts down each socket of this process connected to socketPath but those spared: blocked reads
// on them return, and the calls on those connections fail from then on.
void cutConnectionsTo(const std::string& socketPath, const std::vector<int>& spared = {});
