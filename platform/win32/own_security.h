// Files of this user alone: the access list that a file this program makes for itself gets, and the
// check that a file found is such a file, owned by this user and writable by no other.
#pragma once

#include <vector>

#include "platform/native.h"

struct _SECURITY_ATTRIBUTES;

namespace platform {

// A security descriptor whose access list grants everything to this process's user and nothing to
// anyone else, inheriting nothing from the folder. Attributes() is null where it cannot be made,
// and the file then takes the folder's access list, as it would without one.
class OwnSecurity {
 public:
  OwnSecurity();
  OwnSecurity(const OwnSecurity&) = delete;
  OwnSecurity& operator=(const OwnSecurity&) = delete;
  _SECURITY_ATTRIBUTES* Attributes();

 private:
  std::vector<unsigned char> user_, acl_, descriptor_, attributes_;
  bool made_ = false;
};

// The decision on a file's security descriptor (its owner and access list).
bool OwnedByUsAlone(void* security_descriptor);

// Whether the open `file` is owned by this process's user (or the owner its token gives new files)
// and its access list lets no one else write it, but the system and the administrators, who may
// take any file over.
bool OursAlone(NativeHandle file);

}  // namespace platform
