#include "platform/posix/kernel_file_systems.h"

#include <linux/magic.h>

#include <algorithm>
#include <iterator>

namespace platform {
namespace {

// Left out on purpose: those that hold users' files whatever they are made of (tmpfs, ramfs,
// devtmpfs, hugetlbfs, overlay, FUSE), and autofs, whose folders lead to the file systems it mounts
// there.
constexpr unsigned long kKernelFileSystems[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, RDTGROUP_SUPER_MAGIC,
    TRACEFS_MAGIC, DEBUGFS_MAGIC, SECURITYFS_MAGIC, SELINUX_MAGIC, SMACK_MAGIC, AAFS_MAGIC,
    BPF_FS_MAGIC, PSTOREFS_MAGIC, EFIVARFS_MAGIC, DEVPTS_SUPER_MAGIC, BINFMTFS_MAGIC, BINDERFS_SUPER_MAGIC,
    XENFS_SUPER_MAGIC, OPENPROM_SUPER_MAGIC,
    0x62656570,  // configfs
    0x65735543,  // fusectl
    0x19800202,  // mqueue
    0x6e667364,  // nfsd
    0x67596969,  // rpc_pipefs
    0x0a647361,  // functionfs
    0xaee71ee7,  // gadgetfs
};

unsigned long TypeOf(const struct statfs& fs) { return static_cast<unsigned long>(fs.f_type) & 0xffffffffUL; }

}  // namespace

bool HoldsNoFileOfAnyones(const struct statfs& fs) {
  const unsigned long type = TypeOf(fs);
  return std::find(std::begin(kKernelFileSystems), std::end(kKernelFileSystems), type) != std::end(kKernelFileSystems);
}

bool IsTheKernelsFile(const struct statfs& fs) { return HoldsNoFileOfAnyones(fs) || TypeOf(fs) == NSFS_MAGIC; }

}  // namespace platform
