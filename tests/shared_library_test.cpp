#include "system/shared_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zorbix {
namespace {

// A library that is there gives its functions, typed, and no others; one that is not there
// gives a reason that names it, and cannot be had as already loaded either.
TEST(SharedLibraryTest, GivesTheFunctionsOfALibraryThatIsThere) {
    SharedLibrary library;
    std::string reason;
    ASSERT_TRUE(OpenSharedLibrary(library, "libc.so.6", reason)) << reason;
    decltype(&std::strlen) length = nullptr;
    ASSERT_TRUE(TakeFunction(library, length, "strlen"));
    EXPECT_EQ(length("sector"), 6u);
    decltype(&std::strlen) missing = &std::strlen;
    EXPECT_FALSE(TakeFunction(library, missing, "zorbix_no_such_function"));
    EXPECT_EQ(missing, nullptr);
    CloseSharedLibrary(library);
    EXPECT_EQ(library.handle, nullptr);
    EXPECT_FALSE(TakeFunction(library, length, "strlen")); // closed: nothing to take from

    SharedLibrary loaded;
    EXPECT_TRUE(OpenLoadedLibrary(loaded, "libc.so.6")); // this program runs on it
    CloseSharedLibrary(loaded);
}

TEST(SharedLibraryTest, ALibraryThatIsNotThereSaysWhichAndIsNotOpened) {
    SharedLibrary library;
    std::string reason;
    EXPECT_FALSE(OpenSharedLibrary(library, "libzorbix-absent.so.1", reason));
    EXPECT_NE(reason.find("libzorbix-absent.so.1"), std::string::npos) << reason;
    EXPECT_EQ(library.handle, nullptr);
    EXPECT_FALSE(OpenLoadedLibrary(library, "libzorbix-absent.so.1"));
    CloseSharedLibrary(library); // closing what never opened does nothing
    EXPECT_EQ(library.handle, nullptr);
}

} // namespace
} // namespace zorbix
