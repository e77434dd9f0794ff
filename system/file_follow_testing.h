// For tests of the follow: the fallback that a system without notification takes.
#pragma once

#include <string>

namespace zorbix {

// While set (not empty), StartFollowing and every later attempt behave as if notification
// could not be had, with this reason.
void RefuseFileNotification(const std::string& reason);

} // namespace zorbix
