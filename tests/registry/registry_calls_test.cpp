// The registry calls: result codes, the query rules, handles, keys and
// names, against a private hive.
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hive_fixture.h"

namespace {

using RegistryCalls = HiveTest;

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed create is
// recorded and the test runs on with whatever key holds. The caller has to close the handle.
HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, disposition), ERROR_SUCCESS)
        << path;
    return key;
}

// One value of six bytes is asked for with no buffer, one too small and one large enough. What the
// call writes to type, size and buffer matters as much as its result, as callers size their
// buffers by it.
TEST_F(RegistryCalls, QueryFollowsThePlatformRules) {
    HKEY key = Create(HKEY_CURRENT_USER, "Q");
    const BYTE six[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(RegSetValueExA(key, "Data", 0, REG_BINARY, six, sizeof six), ERROR_SUCCESS);

    BYTE buf[8];
    DWORD type, size;
    // Puts in values that no right answer contains, so it shows whether a call wrote to each
    // output or left it alone. Calls that are to copy data set size again to fit buf.
    auto reset = [&] {
        memset(buf, 0xCC, sizeof buf);
        type = 77;
        size = 9;
    };
    const BYTE untouched[8] = {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC};

    reset();
    EXPECT_EQ(RegQueryValueExA(key, "Missing", NULL, &type, buf, &size), ERROR_FILE_NOT_FOUND);
    // A missing value sets the type to 0 but leaves the size as the caller passed it.
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(memcmp(buf, untouched, 8), 0);

    reset();
    // With no buffer this only asks for type and size; the 9 that went in is replaced by 6.
    EXPECT_EQ(RegQueryValueExA(key, "data", NULL, &type, NULL, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(size, 6u);

    reset();
    // Four bytes offered for six: the call reports the size needed, so the caller can try again
    // with a larger buffer.
    size = 4;
    EXPECT_EQ(RegQueryValueExA(key, "DATA", NULL, &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(memcmp(buf, untouched, 8), 0) << "a buffer too small is left exactly as it was";

    reset();
    size = 8;
    EXPECT_EQ(RegQueryValueExA(key, "Data", NULL, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(memcmp(buf, six, 6), 0);
    EXPECT_EQ(buf[6], 0xCC) << "bytes past the value are not touched";

    // All outputs may be left out, which makes the call a plain test that the value exists.
    EXPECT_EQ(RegQueryValueExA(key, "Data", NULL, NULL, NULL, NULL), ERROR_SUCCESS);
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Data", &reserved, &type, buf, &size), ERROR_INVALID_PARAMETER);
    // A buffer without a size is refused, as nothing says how much may be copied into it.
    EXPECT_EQ(RegQueryValueExA(key, "Data", NULL, &type, buf, NULL), ERROR_INVALID_PARAMETER);

    // NULL and "" both name the default value.
    const BYTE d[] = {'x', 0};
    ASSERT_EQ(RegSetValueExA(key, NULL, 0, REG_SZ, d, 2), ERROR_SUCCESS);
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(key, "", NULL, &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(size, 2u);
    // Passing NULL as the name must give the @ line, not a value with a quoted empty name.
    EXPECT_NE(ReadFile(hive_).find("\n@=\"x\"\n"), std::string::npos);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryCalls, HandlesAndRoots) {
    HKEY key = Create(HKEY_CURRENT_USER, "H");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The old handle now points at a slot that is in use again. It must still be told apart from
    // the new one, so a handle has to carry more than the slot's place.
    HKEY reused = Create(HKEY_CURRENT_USER, "H");  // takes the same slot
    HKEY bad[] = {nullptr, key, reinterpret_cast<HKEY>(uintptr_t(0x1234)), reinterpret_cast<HKEY>(uintptr_t(1))};
    const BYTE b = 1;
    DWORD size = 1;
    HKEY out;
    // Null, a handle already closed, and two numbers never handed out must get the same answer
    // from every call here, including the close.
    for (HKEY h : bad) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
        EXPECT_EQ(RegQueryValueExA(h, "x", NULL, NULL, NULL, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExA(h, "x", 0, REG_BINARY, &b, 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExA(h, "", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegFlushKey(h), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);
    }
    // The loop closed the stale handle for this same slot; the new handle must have survived that.
    EXPECT_EQ(RegFlushKey(reused), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(reused), ERROR_SUCCESS);
    // Closing a predefined root succeeds and has no lasting effect: the root is used again further
    // down.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

    // The machine's roots exist but hold nothing, and a user cannot write there.
    out = reinterpret_cast<HKEY>(uintptr_t(0x99));
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(out, nullptr) << "a failed open leaves no stale handle";
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, NULL, 0, KEY_ALL_ACCESS, NULL, &out, NULL),
              ERROR_ACCESS_DENIED);
    // A root can be queried directly, without opening it first.
    EXPECT_EQ(RegQueryValueExA(HKEY_USERS, "x", NULL, NULL, NULL, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), ERROR_SUCCESS);

    // The table is bounded; running out is an error, and a reset frees it.
    int opened = 0;
    // The limit of 10000 in the loop only keeps the test from running forever. If it were reached,
    // r would still be ERROR_SUCCESS and the check after the loop would fail.
    LONG r;
    while ((r = RegOpenKeyA(HKEY_CURRENT_USER, "H", &out)) == ERROR_SUCCESS && opened < 10000) ++opened;
    EXPECT_EQ(r, ERROR_OUTOFMEMORY);
    // Equal only if the keys closed above gave back their slots and the predefined roots take
    // none.
    EXPECT_EQ(opened, registry_testing::OpenRegistryKeyCount());
    registry_testing::ResetRegistry();
    EXPECT_EQ(registry_testing::OpenRegistryKeyCount(), 0);
    EXPECT_EQ(RegCloseKey(out), ERROR_INVALID_HANDLE);
}

// Follows a small tree through creation, deletion and use after deletion. The handle c stays open
// on Gamma throughout, since the later checks need a handle whose key has gone.
TEST_F(RegistryCalls, KeysAreCreatedOpenedAndDeleted) {
    DWORD disposition = 0;
    HKEY c = Create(HKEY_CURRENT_USER, "Alpha\\Beta\\Gamma", &disposition);
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    // Other case and a trailing backslash still name the existing key, so this opens it and
    // creates nothing.
    RegCloseKey(Create(HKEY_CURRENT_USER, "ALPHA\\beta\\gamma\\", &disposition));
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));

    HKEY out;
    for (const char* path : {"alpha", "Alpha\\BETA", "alpha\\beta\\gamma"}) {
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &out), ERROR_SUCCESS) << path;
        RegCloseKey(out);
    }
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Alpha\\Delta", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);

    // Relative to an open key, and spelled as the hive first spelled it.
    HKEY beta;
    // Opened in capitals on purpose. A key created through this handle must be written under the
    // stored spelling, Alpha\Beta, and the capitals must not reach the file.
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "ALPHA\\BETA", &beta), ERROR_SUCCESS);
    RegCloseKey(Create(beta, "Delta", &disposition));
    EXPECT_EQ(disposition, DWORD(REG_CREATED_NEW_KEY));
    std::string text = ReadFile(hive_);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Alpha\\Beta\\Delta]\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("ALPHA"), std::string::npos) << text;

    // Gamma and Delta are both below Beta at this point; a key goes only once nothing is below it.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Alpha\\Beta"), ERROR_ACCESS_DENIED) << "it has sub-keys";
    // Succeeds although c is still open on this key.
    EXPECT_EQ(RegDeleteKeyA(beta, "gamma"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(beta, "gamma"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED) << "the root stays";
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, NULL), ERROR_INVALID_PARAMETER);

    // A handle to a deleted key answers, and cannot bring the key back.
    const BYTE b = 1;
    DWORD size = 1;
    EXPECT_EQ(RegQueryValueExA(c, "x", NULL, NULL, NULL, &size), ERROR_KEY_DELETED);
    // A write that quietly created its key again would undo the deletion; the open that follows
    // makes sure none did.
    EXPECT_EQ(RegSetValueExA(c, "x", 0, REG_BINARY, &b, 1), ERROR_KEY_DELETED);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Alpha\\Beta\\Gamma", 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND);
    // The handle still takes a slot after its key is deleted, so it must be closed like any other.
    EXPECT_EQ(RegCloseKey(c), ERROR_SUCCESS);

    // Values of the root key itself, through a new handle to the root.
    HKEY root;
    // A NULL path opens the key itself again. The result is a separate handle that needs its own
    // close, unlike the predefined root.
    ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, NULL, &root), ERROR_SUCCESS);
    EXPECT_NE(root, HKEY_CURRENT_USER);
    EXPECT_EQ(RegSetValueExA(root, "AtRoot", 0, REG_BINARY, &b, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(root, "atroot"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(root, "AtRoot"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(root);
    RegCloseKey(beta);
}

// Rights are fixed when a handle is opened, so two handles to the same key can answer differently.
TEST_F(RegistryCalls, AccessAndNamesAreChecked) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "R"));
    HKEY readOnly, writeOnly;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "R", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "R", 0, KEY_WRITE, &writeOnly), ERROR_SUCCESS);
    const BYTE b = 1;
    DWORD size = 1;
    EXPECT_EQ(RegSetValueExA(readOnly, "x", 0, REG_BINARY, &b, 1), ERROR_ACCESS_DENIED);
    // There is no "x" yet, so this answer shows that rights are checked before the value is looked
    // up.
    EXPECT_EQ(RegDeleteValueA(readOnly, "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueExA(writeOnly, "x", 0, REG_BINARY, &b, 1), ERROR_SUCCESS);
    // The value exists by now; the refusal comes from the handle's lack of read access alone.
    EXPECT_EQ(RegQueryValueExA(writeOnly, "x", NULL, NULL, NULL, &size), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(readOnly, "x", NULL, NULL, NULL, &size), ERROR_SUCCESS);

    // Names a line-based file cannot hold, empty path components, and
    // over-long key names are refused; nothing is written for them.
    std::string before = ReadFile(hive_);
    EXPECT_EQ(RegSetValueExA(writeOnly, "two\nlines", 0, REG_BINARY, &b, 1), ERROR_INVALID_PARAMETER);
    // A null pointer with a size of 1 is refused, as there is no byte to store.
    EXPECT_EQ(RegSetValueExA(writeOnly, "x", 0, REG_BINARY, NULL, 1), ERROR_INVALID_PARAMETER);
    HKEY out;
    // One character more than the 255 the platform allows in a key name.
    const std::string longName(256, 'k');
    // An empty part in the middle, an empty part in front, a carriage return inside a name, and
    // the over-long name.
    for (const char* path : {"A\\\\B", "\\A", "A\\x\ry", longName.c_str()}) {
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &out, NULL),
                  ERROR_INVALID_PARAMETER)
            << path;
    }
    EXPECT_EQ(ReadFile(hive_), before);
    RegCloseKey(readOnly);
    RegCloseKey(writeOnly);
}

// All values are written before the first is read, so a later write that damages an earlier value
// is found too. The names copy the file's own syntax: quotes, brackets, a semicolon, an equals
// sign and a lone @.
TEST_F(RegistryCalls, EveryTypeAndAwkwardNameSurvivesTheFile) {
    struct Case {
        const char* key;
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
    };
    // 7 is odd, so the first 256 of these bytes take each byte value once, and 300 bytes are
    // enough to wrap over several lines.
    std::vector<BYTE> big(300);
    for (size_t i = 0; i < big.size(); ++i) big[i] = BYTE(i * 7);
    // The lengths given count the terminator, 10 letters and a zero byte making 11, because a
    // string built without a length stops before it. "sz unterminated" leaves it out on purpose.
    // The name "@" and the empty name are two different values and must not meet in the file.
    const Case cases[] = {
        {"T", "sz", REG_SZ, Bytes(std::string("plain text", 11))},
        {"T", "sz quotes", REG_SZ, Bytes(std::string("a \"b\" \\c\\ \\\\", 13))},
        {"T", "sz lines", REG_SZ, Bytes(std::string("one\r\ntwo", 9))},
        {"T", "sz unterminated", REG_SZ, Bytes("abc")},
        {"T", "expand", REG_EXPAND_SZ, Bytes(std::string("%HOME%", 7))},
        {"T", "binary", REG_BINARY, big},
        {"T", "empty", REG_BINARY, {}},
        {"T", "dword", REG_DWORD, {0x2A, 0, 0, 0x80}},
        {"T", "dword short", REG_DWORD, {1, 2}},
        {"T", "big endian", REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}},
        {"T", "multi", REG_MULTI_SZ, Bytes(std::string("a\0b\0\0", 5))},
        {"T", "none", REG_NONE, {9}},
        {"T", "odd type", 0xFFFFFFFF, {1}},
        {"T", "quote\"in name", REG_BINARY, {1}},
        {"T", "back\\slash\\\\", REG_BINARY, {2}},
        {"T", "\"", REG_BINARY, {3}},
        {"T", "@", REG_BINARY, {4}},
        {"T", "", REG_BINARY, {5}},
        {"T", "[not a key]", REG_BINARY, {6}},
        {"T", ";not a comment", REG_BINARY, {7}},
        {"T", "equals=sign", REG_BINARY, {8}},
        {"T", " spaced ", REG_BINARY, {9}},
        {"T", "MiXeD", REG_BINARY, {10}},
        {"Key [with] \"odd\" name; ok", "v", REG_BINARY, {11}},
        {"T\\Sub]key", "v", REG_BINARY, {12}},
    };
    for (const Case& c : cases) ASSERT_EQ(SetStored(c.key, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
    // Drops what the process holds between writing and reading, so the second loop does not lean
    // on state from the first.
    registry_testing::ResetRegistry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stored s = QueryStored(c.key, c.name);
        EXPECT_EQ(s.result, ERROR_SUCCESS);
        EXPECT_EQ(s.type, c.type);
        EXPECT_EQ(s.data, c.data);
    }
    // Case does not matter for lookup, and the first spelling is kept.
    ASSERT_EQ(SetStored("t", "MIXED", REG_BINARY, {13}), ERROR_SUCCESS);
    EXPECT_EQ(QueryStored("T", "mixed").data, std::vector<BYTE>{13});
    std::string text = ReadFile(hive_);
    // The new data, 13 or 0d, stands under the first spelling; the write through "t" and "MIXED"
    // made no second entry.
    EXPECT_NE(text.find("\n\"MiXeD\"=hex:0d\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"quote\\\"in name\"=hex:01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\"back\\\\slash\\\\\\\\\"=hex:02\n"), std::string::npos) << text;
    // In the file each quote and each backslash has a backslash in front, so the two at the end of
    // the string become four.
    EXPECT_NE(text.find("\n\"sz quotes\"=\"a \\\"b\\\" \\\\c\\\\ \\\\\\\\\"\n"), std::string::npos) << text;
    // The bytes 2A 00 00 80 are read low byte first, which gives 8000002a.
    EXPECT_NE(text.find("\n\"dword\"=dword:8000002a\n"), std::string::npos) << text;
}

TEST_F(RegistryCalls, ReadsSeeWhatOtherProcessesWrote) {
    HKEY key = Create(HKEY_CURRENT_USER, "Shared");
    pid_t child = fork();
    if (child == 0) {
        // The child starts with a copy of the parent's open handles; it drops them and reaches the
        // hive through handles of its own.
        registry_testing::ResetRegistry();
        // _exit skips the exit handlers and buffered output copied from the parent, which would
        // otherwise run twice. A gtest failure in the child would not reach the parent, so the
        // outcome travels in the exit code.
        _exit(SetStored("Shared", "FromChild", REG_DWORD, {7, 0, 0, 0}) == ERROR_SUCCESS ? 0 : 1);
    }
    int status = 0;
    // Waits for the child to finish, so its write is complete before the query below.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    DWORD value = 0, size = 4;
    // The handle is older than the child's write, so a query has to take in the file's present
    // content, not what was there when the key was opened.
    EXPECT_EQ(RegQueryValueExA(key, "FromChild", NULL, NULL, (LPBYTE)&value, &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 7u);

    // And what a person typed into the file.
    WriteFile(hive_, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Shared]\n\"ByHand\"=dword:00000009\n");
    // The file was replaced as a whole, yet the open handle still works because the key it names
    // is there again. The size is still 4 from the last query, enough for a dword.
    EXPECT_EQ(RegQueryValueExA(key, "ByHand", NULL, NULL, (LPBYTE)&value, &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 9u);
    RegCloseKey(key);
}

}  // namespace
