#include "library.h"

#include "iat.h"

namespace {

// The DLLs under test: those beside the program, or those of the folder that
// QUORVEL_DLL_DIR names (another compiler's build).
std::string PathOf(const char *name)
{
    char dir[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("QUORVEL_DLL_DIR", dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return name;
    return std::string(dir, n) + "\\" + name;
}

// After the last test, the fake's threads that ended its pending operations
// are joined: the next test's Reset() joins them otherwise, and a program
// whose last test left one (any run of a shard or a filter ending on a read
// that pended) ended in std::terminate at exit, "terminate called without an
// active exception", status 3, after its closing line.
class JoinsTheFakesThreads : public ::testing::Environment {
public:
    void TearDown() override { fake::Reset(); }
};
::testing::Environment *const kJoinsTheFakesThreads = ::testing::AddGlobalTestEnvironment(new JoinsTheFakesThreads);

} // namespace

void LoadRedirected(const char *name, HMODULE *module)
{
    ASSERT_EQ(GetModuleHandleA(name), nullptr) << "an earlier copy of " << name << " is still loaded";
    *module = LoadLibraryA(PathOf(name).c_str());
    ASSERT_NE(*module, nullptr) << "LoadLibrary(" << name << ") failed with " << GetLastError();
    const std::vector<std::string> unmatched = RedirectImports(*module, fake::Replacements());
    ASSERT_TRUE(unmatched.empty()) << "imports without a fake: " << ::testing::PrintToString(unmatched);
}

void LoadQuorvel(Quorvel &dll)
{
    ASSERT_NO_FATAL_FAILURE(LoadRedirected("Quorvel.DLL", &dll.module));
    const char *missing = ResolveExports(dll.module, &dll);
    ASSERT_TRUE(missing == nullptr) << missing << " is not exported";
}

void UnloadQuorvel(Quorvel &dll)
{
    if (dll.module == nullptr)
        return;
    FreeLibrary(dll.module);
    dll = Quorvel();
    EXPECT_EQ(GetModuleHandleA("Quorvel.DLL"), nullptr) << "FreeLibrary left the DLL loaded";
}

void QuorvelTest::SetUp()
{
    fake::Reset();
    LoadQuorvel(dll);
}

void QuorvelTest::TearDown()
{
    ExpectNothingLeft();
    UnloadQuorvel(dll);
}

void ExpectNothingLeft()
{
    EXPECT_EQ(fake::OpenCount(fake::Kind::File), 0) << "file handles left open";
    EXPECT_EQ(fake::OpenCount(fake::Kind::DeviceInfoSet), 0) << "device information sets left open";
    EXPECT_EQ(fake::OpenCount(fake::Kind::Event), 0) << "events left open";
    EXPECT_EQ(fake::OpenCount(fake::Kind::RegistryKey), 0) << "registry keys left open";
    EXPECT_EQ(fake::HeapBlocks(), 0) << "heap blocks left allocated";
    EXPECT_EQ(fake::InFlight(), 0) << "operations still in flight after the call returned";
    EXPECT_TRUE(fake::Misuse().empty()) << ::testing::PrintToString(fake::Misuse());
}
