// The engine's sockets over POSIX, in place of the system's socket library:
//   start-up              nothing to start; the engine keeps its started flag
//   socket()              SOCK_CLOEXEC; accept4(SOCK_CLOEXEC | SOCK_NONBLOCK)
//   FIONBIO               fcntl O_NONBLOCK
//   FIONREAD              streams only; a datagram's size from recv(MSG_PEEK | MSG_TRUNC)
//   select()              poll() over the caller's list: no fd_set, so descriptors
//                         above 1023 work
//   connect wait          poll(POLLOUT), then SO_ERROR; EINPROGRESS is the
//                         would-block of a non-blocking connect
//   send()                MSG_NOSIGNAL on every send; partial sends finished,
//                         waiting for room up to the send time-out
//   SO_REUSEADDR          set on every stream socket: here it lets a bind over
//                         TIME_WAIT only when the old socket had it too, and never
//                         lets two listeners share a port, so the engine's retry
//                         is left for ports really in use
//   time-outs             timeval for SO_RCVTIMEO and SO_SNDTIMEO
//   name look-up          getaddrinfo(AF_INET)
//   error codes           errno mapped to the engine's table (SocketOS.h)
#pragma once

void PosixSockets_Install();
void PosixSockets_Remove();
