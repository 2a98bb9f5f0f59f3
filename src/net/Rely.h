// Reliable datagrams: a CRC and a sequence number in front of each, repeats
// dropped, numbers acknowledged in batches and resent until acknowledged.
#pragma once

#include <cstdint>

constexpr int32_t kRelyHeaderSize = 12;
constexpr int32_t kRelyRingSize = 255;
// Datagrams kept for resending at most to one peer, and the memory they take in
// all (each its datagram's bytes and kRelySentRecordBytes): past either the oldest
// is dropped, with a line. A peer's window passes over a number once kRelyWindow
// later ones came, so more to one peer would be kept in vain; a steady sender
// keeps about its rate times the resend time times the share lost, plus what
// waits for the acknowledgement (at most a ring's), so room in all grows with
// the peers, up to the memory bound. A datagram is sent again this many times at
// most, this many seconds apart, and then given up.
constexpr int32_t kRelyMaxSentPerPeer = 16384;
constexpr int64_t kRelyMaxSentBytes = int64_t{64} << 20;
constexpr int64_t kRelySentRecordBytes = 160;
constexpr int32_t kRelyMaxResends = 10;
constexpr int32_t kRelyResendSeconds = 3;
// Peer records kept at most. A peer heard from within the time a sender keeps
// resending (from a datagram's first send to its giving up) may still resend what
// it has sent, so its record is kept; when every record is such a peer's, datagrams
// from new peers are dropped instead.
constexpr int32_t kRelyMaxPeers = 1024;
constexpr int32_t kRelyPeerKeepSeconds = (kRelyMaxResends + 1) * kRelyResendSeconds;
// A peer's numbers are judged against a window: below its oldest number still
// missing is a repeat, and a bit is kept for each number above it, up to this
// many (32 KiB a peer at most): room for a number lost and resent several times
// over (3 s a resend) at 320 a frame. A number further on moves the window on:
// one numbering every peer from one counter never sends the rest.
constexpr int32_t kRelyWindow = 1 << 18;
// A number this far past the oldest still missing is no sender's next (no game
// sends so many in the keep time): it is dropped, and a numbering started afresh
// (a peer that started again on the same port) is let in once nothing new came
// from the peer for the keep time.
constexpr int32_t kRelyFarAhead = 1 << 24;
// Runs of one peer (a game quit and started again on the same port) judged at
// once, each against a window of its own, while each may still resend: a further
// run's datagrams are dropped unacknowledged (so they come again) until the
// oldest is done.
constexpr int32_t kRelyRunsKept = 4;
// Numbers this far below the first one heard from a peer are taken as new for
// the keep time (some sent before it may have been lost, or overtaken).
constexpr int32_t kRelyBeforeFirst = 1024;

// Payload bytes sent, -4 when the datagram went out short, a negative send
// code, or -1 for a bad socket, buffer or size.
int32_t Rely_Send(int32_t socketId, const char* ip, int32_t port, int32_t bufferIndex, int32_t size);
// Where the payload starts in the datagram, or null when nothing is delivered.
const uint8_t* Rely_Receive(int32_t socketId, const uint8_t* datagram, int64_t length, const char* ip,
                            int32_t port);
// Acknowledgements due and every resend due, each record on its own clock. Each
// kind of console line (drops, give-ups, bad datagrams, new peers dropped, windows
// moved on) is written at most once a second; the next line of the
// kind, or one from here a second later, counts those left out.
void Rely_Service();
// The socket or server in that table entry goes: the acknowledgements due from it
// are sent, then its records, its peers' and its numbering are forgotten, so that
// nothing of it is ever sent through whatever takes the entry next.
void Rely_ForgetSocket(int32_t socketId);
// Forgets every record (shutdown and tests), after writing any count of lines
// left out.
void Rely_Reset();
// Datagrams kept for resending: in all, and from the socket to one peer.
int32_t Rely_PendingSent();
// What they take, as the bound in all counts it.
int64_t Rely_PendingSentBytes();
int32_t Rely_PendingSentTo(int32_t socketId, const char* ip, int32_t port);
// Peer records kept, and the bytes they take with their windows.
int32_t Rely_Peers();
int64_t Rely_PeerBytes();
// Steps receiving has taken so far (peer records, table slots and window words
// looked at): what a frame's reading costs, counted rather than timed.
int64_t Rely_ReceiveWork();
