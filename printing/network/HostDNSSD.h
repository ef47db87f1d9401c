// Printer discovery: IPP printers found on the local network by DNS-SD over multicast DNS, or given as
// a list text instead. A search runs on a detached host thread; readers copy records out under the list
// lock and never see a half-written one. Nothing here runs in a kernel task or takes the kernel's baton.
#pragma once

#include <cstdint>

extern "C" {

// One found printer: its display name, its "ipp://" URI and the page languages it accepts.
struct HostDNSSDPrinter {
  char name[64];
  char uri[320];
  int32_t postScript;
  int32_t pcl;
};

// Starts a search unless one runs: from the list text when there is one (at once, no thread), else on
// the network for 2.5 s on a thread of its own. The list is emptied first.
void HostDNSSDStart();
bool HostDNSSDBusy();
int HostDNSSDCount();
bool HostDNSSDGet(int index, HostDNSSDPrinter* out);
bool HostDNSSDFind(const char* name, HostDNSSDPrinter* out);
// For host threads: finds the printer, starting a search and waiting (plain sleeps) up to waitMs when it
// is not yet known.
bool HostDNSSDResolve(const char* name, HostDNSSDPrinter* out, long waitMs);
// The list text that later searches use instead of the network (null or empty: the network).
void HostDNSSDInject(const char* listText);
// One whole network query (the search thread's work); the printers seen, 0 without a socket.
int HostDNSSDQueryMDNS(int waitMs);
// Responses already received, taken as one query: sources holds two words a packet, the first the
// source IPv4 address as received.
int HostDNSSDTakeMDNSAnswers(const unsigned char* const* packets, const unsigned int* lengths,
                             const unsigned int* sources, int packetCount);
}

// How a caller waits between its looks at the list: a print job gives up its world's control, another
// kernel task sleeps in the kernel, a host thread sleeps plainly. Called with the step's milliseconds.
using HostDNSSDWait = void (*)(void* context, long milliseconds);
bool HostDNSSDResolveWaiting(const char* name, HostDNSSDPrinter* out, long waitMs, HostDNSSDWait wait,
                             void* context);

// Hands every datagram a network query receives, with its source address as received, to tap as well
// (null: none). Tests record a responder's answers through it.
using HostDNSSDAnswerTap = void (*)(const unsigned char* packet, unsigned length, unsigned source);
void HostDNSSDSetAnswerTap(HostDNSSDAnswerTap tap);

// The list emptied and its source forgotten, as at the process's start (the environment is read again
// at the next start). For tests.
void HostDNSSDForget();
