// A disk that fails reads, for tests of what code does with a file it cannot
// read: a system-call filter answers a descriptor's reads with EIO.
#pragma once

#if defined(__x86_64__) || defined(__aarch64__)
#define READ_FAULTS 1

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace libtest {

// Lets the first reads of descriptor fd through (as many as given) and fails the
// next ones (as many as failing, every one by default) with EIO, for this thread
// and the threads it starts (a disk failing mid-file, or one bad file among good
// ones that later opens get the same descriptor for). For a forked child: the
// filter stays for the process's life.
inline bool FailReadsAfter(int fd, int through, int failing = -1)
{
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#else
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_read, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    const int made = static_cast<int>(
        syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
    if (made < 0)
        return false;
    // Out of the way of the descriptor meant (the lowest free one, as a rule).
    const int listener = fcntl(made, F_DUPFD_CLOEXEC, 100);
    close(made);
    if (listener < 0)
        return false;
    // The answering thread makes no read of fd; it ends with the process.
    std::thread([listener, through, failing] {
        for (int reads = 0;; ++reads) {
            seccomp_notif request{};
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            seccomp_notif_resp answer{};
            answer.id = request.id;
            if (reads < through || (failing >= 0 && reads >= through + failing))
                answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
            else
                answer.error = -EIO;
            ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
        }
    }).detach();
    return true;
}

// The descriptor the next open gets.
inline int NextDescriptor()
{
    const int next = dup(0);
    close(next);
    return next;
}

} // namespace libtest

#endif
