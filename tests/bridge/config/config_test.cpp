/*
 * Tests bg::Config, a key/value store backed by a text file. The file has one "key : value" line
 * per entry and a header line, and is written sorted by byte order only when something changed.
 * Each store reads the file when it is made and saves on save() or in its destructor. A save
 * writes that store's own changes onto the file as it is at that moment, under a lock, so several
 * stores or threads on one file merge their changes and do not overwrite each other. The tests
 * also cover key validation, the typed helpers, travel, cache_str, reload, and the factory. A
 * registry mode is covered too, in which values go to a per-user key store under XDG_CONFIG_HOME
 * instead of the file.
 */
#include <bridge/config.h>

#include "bridge/scratch_dir.h"
#include "config/registry_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <thread>
#include <vector>

namespace {

using Entries = std::map<std::string, std::string>;

// Collects every entry through travel's C-style callback, with the map passed through the void*
// context. The callback returns true for each entry, and the map's ordering lets the test compare
// entries regardless of the order in which they were visited.
Entries entries_of(bg::Abstract_Config& config)
{
    Entries entries;
    config.travel(
        [](const char* key, const char* value, void* context) {
            (*static_cast<Entries*>(context))[key] = value;
            return true;
        },
        &entries);
    return entries;
}

// Fixture files come from the folder named by TAVICAST_TEST_DATA.
std::string fixture(const char* name)
{
    return std::string(getenv("TAVICAST_TEST_DATA")) + "/config/" + name;
}

class ConfigTest : public ::testing::Test {
protected:
    // Declared before path, so the scratch folder exists by the time path is built from it.
    ScratchDir dir;
    std::string path = dir.file("Admin.conf");
};

TEST_F(ConfigTest, ReadRulesOfTheFile)
{
    write_file(path, read_file(fixture("read_rules.conf")));
    bg::Config config(path.c_str());
    const Entries expected = {
        { "#hash", "kept" },
        { "a", "1" },
        { "b", "2" },
        { "dup", "1" },
        { "empty", "" },
        { "padded key", "padded value" },
        { "t", "10:30:00" },
        { "url", "http://example.com:8080/x" },
    };
    EXPECT_EQ(entries_of(config), expected);
    EXPECT_EQ(config.count(), 8);
    bool found = false;
    EXPECT_EQ(config.get("t", &found), "10:30:00");
    EXPECT_TRUE(found);
    // A line starting with '#' is a comment and gives no key, while "#hash" above is a real key.
    EXPECT_EQ(config.get("# a comment", &found), "");
    EXPECT_FALSE(found);
}

TEST_F(ConfigTest, SaveWritesHeaderAndEntriesInByteOrder)
{
    write_file(path, read_file(fixture("read_rules.conf")));
    Entries saved;
    {
        bg::Config config(path.c_str());
        EXPECT_TRUE(config.set("z", "9"));
        // These key bytes are all above 0x7F, so in byte order they sort after every ASCII key and
        // are written last.
        EXPECT_TRUE(config.set("\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD")); // UTF-8 sorts after ASCII
        config.save();
        saved = entries_of(config);
    }
    // The key starting with '#' is written with a leading space so that it does not read back as a
    // comment; the padding is trimmed when the file is read.
    EXPECT_EQ(read_file(path),
        "#Bridge Config (#note)\n"
        " #hash : kept\n"
        "a : 1\n"
        "b : 2\n"
        "dup : 1\n"
        "empty : \n"
        "padded key : padded value\n"
        "t : 10:30:00\n"
        "url : http://example.com:8080/x\n"
        "z : 9\n"
        "\xC3\xA9t\xC3\xA9 : \xE4\xB8\xAD\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1); // no temporary left
    // Every entry, the one whose key begins with '#' included, reads back after the save.
    bg::Config reloaded(path.c_str());
    EXPECT_EQ(entries_of(reloaded), saved);
}

// A save writes only when the store was changed. Setting an equal value or removing a missing key
// is not a change, but clearing a non-empty store is.
TEST_F(ConfigTest, SavesOnlyWhatChanged)
{
    bg::Config config(path.c_str());
    EXPECT_TRUE(config.isEmpty());
    config.save();
    EXPECT_FALSE(std::filesystem::exists(path)) << "nothing changed, nothing written";

    config.set("a", "1");
    config.save();
    ASSERT_TRUE(std::filesystem::exists(path));
    // The file is removed so the test can tell whether the next save writes it again.
    std::filesystem::remove(path);

    config.set("a", "1"); // the same value
    config.save();
    EXPECT_FALSE(std::filesystem::exists(path));

    EXPECT_FALSE(config.remove("missing"));
    config.save();
    EXPECT_FALSE(std::filesystem::exists(path));

    config.clear();
    config.save();
    EXPECT_EQ(read_file(path), "#Bridge Config (#note)\n");
}

TEST_F(ConfigTest, DestructorSavesPendingChangesAndValuesComeBackTrimmed)
{
    {
        bg::Config config(path.c_str());
        // Values are trimmed at both ends when read back. Colons inside a value survive, as
        // 10:30:00 shows.
        config.set("k", "  spaced value\t");
        config.set("t", "10:30:00");
    }
    bg::Config again(path.c_str());
    EXPECT_EQ(again.get("k"), "spaced value");
    EXPECT_EQ(again.get("t"), "10:30:00");
}

TEST_F(ConfigTest, RefusesKeysAndValuesThatWouldNotReadBack)
{
    struct Case {
        const char* key;
        const char* value;
    };
    // Refused keys are: null, empty, starting with '#', containing ':', containing CR or LF, or
    // having leading or trailing whitespace. Values with CR or LF are refused too.
    const Case refused[] = {
        { nullptr, "v" },
        { "", "v" },
        { "#note", "v" },
        { "a:b", "v" },
        { "line\nend", "v" },
        { "cr\r", "v" },
        { " lead", "v" },
        { "trail\t", "v" },
        { "k", "two\nlines" },
        { "k", "cr\rinside" },
    };
    bg::Config config(path.c_str());
    for (const Case& c : refused) {
        SCOPED_TRACE(c.key ? c.key : "(null)");
        testing::internal::CaptureStderr();
        EXPECT_FALSE(config.set(c.key, c.value));
        std::string err = testing::internal::GetCapturedStderr();
        // An rfind at position 0 checks that the message starts with this text.
        EXPECT_EQ(err.rfind("[bg::Config] : set('", 0), 0u) << err;
        // The message is one line, but the key is echoed, so a key containing a newline spreads
        // the message over two lines.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.key && strchr(c.key, '\n') ? 2 : 1) << err;
    }
    // Keys are limited to 511 bytes: 512 is refused and 511 is accepted.
    EXPECT_FALSE(config.set(std::string(512, 'k').c_str(), "v"));
    EXPECT_TRUE(config.set(std::string(511, 'k').c_str(), "v"));
    EXPECT_TRUE(config.set("inner # and spaces", "v : w"));
    // Only the 511-byte key and the key with '#' and spaces were stored.
    EXPECT_EQ(config.count(), 2);
}

TEST_F(ConfigTest, FailedSaveKeepsChangesAndSaysSoOnce)
{
    // The folder is not created, so the save fails.
    std::string folder = dir.file("later");
    std::string file = folder + "/Admin.conf";
    bg::Config config(file.c_str());
    config.set("kept", "yes");

    testing::internal::CaptureStderr();
    config.save();
    config.save();
    std::string err = testing::internal::GetCapturedStderr();
    // Two failing saves print a single line, so the error is reported once, not once per save.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("can't save '" + file + "'"), std::string::npos) << err;

    std::filesystem::create_directory(folder);
    // The changes stay marked after the failure, so once the folder exists the same save succeeds.
    config.save(); // the changes were still marked
    EXPECT_EQ(read_file(file), "#Bridge Config (#note)\nkept : yes\n");
}

// A component without a configuration folder has a store without a path: its save says why it failed.
TEST_F(ConfigTest, StoreWithoutPathSaysWhySaveFailed)
{
    bg::Config config("");
    config.set("kept", "yes");
    testing::internal::CaptureStderr();
    errno = 0; // nothing failed before: the reason must come from the save itself
    config.save();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[bg::Config] : can't save '' (No such file or directory), changes kept\n");
    EXPECT_EQ(config.get("kept"), "yes");
}

TEST_F(ConfigTest, LinesOfAnyLengthAreReadWhole)
{
    // The line is 300007 bytes long, yet it reads back whole and the line after it stays separate.
    std::string value(300000, 'v');
    write_file(path, "long : " + value + "\nnext : 1\n");
    bg::Config config(path.c_str());
    EXPECT_EQ(config.get("long"), value);
    EXPECT_EQ(config.get("next"), "1");
    EXPECT_EQ(config.count(), 2);
}

TEST_F(ConfigTest, IsDebugOnlyForTheExactKey)
{
    struct Case {
        const char* value; // null: key absent
        bool debug;
    };
    // Only one exact value turns debug on; a different case, a suffix or a shorter prefix of it
    // does not.
    const Case cases[] = {
        { nullptr, false },
        { "", false },
        { "tormaquile", true },
        { "tormaquile1", false },
        { "Tormaquile", false },
        { "tormaquil", false },
        { "1", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        // Every case uses the same file, and the destructor saves the previous case's value, so
        // clear() is what stops that value from leaking into this case.
        bg::Config config(dir.file("debug.conf").c_str());
        config.clear();
        if (c.value)
            config.set("debug", c.value);
        EXPECT_EQ(config.is_debug(), c.debug);
        EXPECT_EQ(config.contains("debug"), c.value != nullptr) << "is_debug must not create the key";
    }
}

TEST_F(ConfigTest, TypedHelpers)
{
    bg::Config config(path.c_str());
    // The third argument decides whether the default is also stored: false only returns it, true
    // writes it into the store.
    EXPECT_EQ(config.get_text("a", "def", false), "def");
    EXPECT_FALSE(config.contains("a"));
    EXPECT_EQ(config.get_text("a", "def", true), "def");
    EXPECT_EQ(config.get("a"), "def");

    EXPECT_TRUE(config.set_value("n", 42));
    EXPECT_TRUE(config.set_value("d", 1.5));
    EXPECT_EQ(config.get("n"), "42");
    EXPECT_EQ(config.get("d"), "1.5");

    char level[16] = "2";
    // There is no separate default argument; the buffer's current text "2" serves as the default
    // and is stored.
    config.get_word("log.level", level, sizeof level, true);
    EXPECT_STREQ(level, "2");
    EXPECT_EQ(config.get("log.level"), "2") << "the default reaches the store";

    config.set("words", "12345678 second");
    char small[4] = "";
    // The result is the buffer itself, holding at most size - 1 bytes plus the terminator, so a
    // 4-byte buffer gets "123".
    EXPECT_EQ(config.get_word("words", small, sizeof small, false), small);
    EXPECT_STREQ(small, "123") << "the copy is bounded by the buffer";

    // A null buffer of size 0 still stores an empty value under the key.
    config.get_word("absent", nullptr, 0, true);
    EXPECT_EQ(config.get("absent", nullptr), "");
    EXPECT_TRUE(config.contains("absent"));
}

TEST_F(ConfigTest, TravelCallbackMayCallBackIntoTheStore)
{
    bg::Config config(path.c_str());
    config.set("b", "2");
    config.set("a", "1");
    struct Seen {
        bg::Config* config;
        std::vector<std::string> keys;
    } seen { &config, {} };
    // The callback calls set on the store it is travelling: this does not block. Keys are visited
    // in sorted order (a before b although b was set first), and the copies made during travel are
    // not visited.
    config.travel(
        [](const char* key, const char*, void* context) {
            auto* s = static_cast<Seen*>(context);
            s->keys.push_back(key);
            s->config->set((std::string("copy.") + key).c_str(), "x");
            return true;
        },
        &seen);
    EXPECT_EQ(seen.keys, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(config.count(), 4);
}

TEST_F(ConfigTest, CacheKeepsTheNewestTexts)
{
    bg::Config config(path.c_str());
    std::vector<const char*> kept;
    testing::internal::CaptureStderr();
    // The first 101 texts fit. Adding the 102nd prints the message, keeps only the 30 newest (71
    // to 100), and then stores it.
    for (int i = 0; i < 101; ++i)
        kept.push_back(config.cache_str(std::to_string(i).c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    testing::internal::CaptureStderr();
    const char* last = config.cache_str("101");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[bg::Config] : cache is full(n>100), reserve 30\n");
    EXPECT_STREQ(last, "101");
    for (int i = 71; i < 101; ++i) // the 30 newest survive (freed ones would trip the address sanitizer)
        EXPECT_STREQ(kept[size_t(i)], std::to_string(i).c_str());

    testing::internal::CaptureStderr();
    for (int i = 0; i < 70; ++i)
        config.cache_str("more");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "31 + 70 = 101 texts: not yet full";
}

// A program still ending and the next one starting hold stores on one file; the starting one read the file
// before the ending one saved. Each save writes that store's own changes onto the file as it then is:
// neither store writes back its older copy of what the other saved, and the later save of a key wins.
TEST_F(ConfigTest, StoresOnOneFileNeverWriteBackTheirOlderCopies)
{
    // Trace: ending removes "gone" and sets title; starting then adds name and mode on top of that
    // file. Because starting writes only its own changes, "gone" stays removed and title stays new
    // although starting's copy had the old ones.
    write_file(path, "#Bridge Config (#note)\ngone : 1\nname : old\ntitle : old\n");
    bg::Config ending(path.c_str());
    bg::Config starting(path.c_str());

    ending.set("title", "new");
    ending.remove("gone");
    ending.save();
    starting.set("name", "mine");
    starting.get_text("mode", "0", true); // a default stored on first read
    starting.save();
    EXPECT_EQ(read_file(path), "#Bridge Config (#note)\nmode : 0\nname : mine\ntitle : new\n");
    // After a save, a store holds the merged file, not its own older copy.
    EXPECT_EQ(entries_of(starting), (Entries { { "mode", "0" }, { "name", "mine" }, { "title", "new" } }))
        << "after its save a store holds what it wrote";

    // Ending's later save of name overrides starting's earlier one.
    ending.set("name", "theirs");
    ending.save();
    EXPECT_EQ(bg::Config(path.c_str()).get("name"), "theirs");
    EXPECT_EQ(bg::Config(path.c_str()).get("title"), "new");
}

TEST_F(ConfigTest, ReloadReadsWhatAnotherSavedUnderItsOwnUnsavedChanges)
{
    write_file(path, "#Bridge Config (#note)\na : 1\nb : 1\nd : 1\n");
    bg::Config starting(path.c_str());
    starting.set("b", "mine");
    starting.set("own", "x");
    {
        // The block makes ending's destructor save before the reload.
        bg::Config ending(path.c_str());
        ending.set("a", "2");
        ending.set("b", "theirs");
        ending.set("c", "3");
        ending.remove("d");
    }
    // Reload takes the file's values but keeps its own unsaved ones on top: a=2 and c=3 come from
    // the file, d is gone, and b=mine and own=x survive.
    ASSERT_TRUE(starting.reload());
    EXPECT_EQ(
        entries_of(starting), (Entries { { "a", "2" }, { "b", "mine" }, { "c", "3" }, { "own", "x" } }));
    starting.save();
    EXPECT_EQ(read_file(path), "#Bridge Config (#note)\na : 2\nb : mine\nc : 3\nown : x\n");
}

// Stores saving into one file at the same moment, each its own keys, round after round: every key keeps its
// last value (without the lock on the folder, two saves that read the same old copy lose one another's).
TEST_F(ConfigTest, SavesAtTheSameMomentLoseNothing)
{
    // Six threads each own one key and save after every one of the 40 sets, so every key must end
    // at 40.
    constexpr int kStores = 6;
    constexpr int kRounds = 40;
    std::vector<std::thread> savers;
    for (int i = 0; i < kStores; ++i) {
        savers.emplace_back([this, i] {
            // Each thread has its own store on the same path, so merging happens through the file,
            // not in memory.
            bg::Config store(path.c_str());
            for (int round = 1; round <= kRounds; ++round) {
                store.set(("key" + std::to_string(i)).c_str(), std::to_string(round).c_str());
                store.save();
            }
        });
    }
    for (std::thread& saver : savers)
        saver.join();
    bg::Config saved(path.c_str());
    for (int i = 0; i < kStores; ++i)
        EXPECT_EQ(saved.get(("key" + std::to_string(i)).c_str()), std::to_string(kRounds)) << i;
}

TEST_F(ConfigTest, FactoryDestroySavesAndClearsThePointer)
{
    // The factory returns an Abstract_Config with no owner; destroy takes the pointer's address,
    // saves pending changes, and sets the pointer to null.
    bg::Abstract_Config* config = bg::conf::create(path.c_str());
    EXPECT_EQ(config->owner, nullptr);
    EXPECT_STREQ(config->path(), path.c_str());
    config->set("x", "1");
    bg::conf::destroy(&config);
    EXPECT_EQ(config, nullptr);
    EXPECT_EQ(read_file(path), "#Bridge Config (#note)\nx : 1\n");
}

} // namespace

namespace {

// Registry mode keeps the values in the per-user key store under $XDG_CONFIG_HOME.
class RegistryModeTest : public ConfigTest {
protected:
    // Keeps the old XDG_CONFIG_HOME, with had_xdg telling "unset" apart from "empty", and points
    // it at the scratch folder so that the key store lands there.
    void SetUp() override
    {
        const char* old = getenv("XDG_CONFIG_HOME");
        saved_xdg = old ? old : "";
        had_xdg = old != nullptr;
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    }
    void TearDown() override
    {
        // Switches registry mode off again so that later tests use plain files.
        bg::registry_store::set_switch(false, nullptr);
        if (had_xdg)
            setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

    std::string saved_xdg;
    bool had_xdg = false;
};

TEST_F(RegistryModeTest, ValuesLiveInTheKeyStoreNotInTheFile)
{
    // The mixed separators and the trailing backslash in this root end up as the folder
    // Software/Tavitest. The key file is named after the configuration file's stem, Memvia.
    bg::registry_store::set_switch(true, "Software//Tavitest\\");
    std::string conf = dir.file("Memvia.conf");
    {
        bg::Config config(conf.c_str());
        EXPECT_TRUE(config.set("server", "https://example.com:443/a=b"));
        EXPECT_EQ(config.get("server"), "https://example.com:443/a=b");
        EXPECT_TRUE(config.contains("server"));
        // reg_get_or_set stores the default when the key is absent and returns it.
        EXPECT_STREQ(config.reg_get_or_set("mode", "auto"), "auto");
    }
    // In registry mode no .conf file is written.
    EXPECT_FALSE(std::filesystem::exists(conf));
    EXPECT_TRUE(std::filesystem::exists(dir.file("Software/Tavitest/Memvia.keys")));

    bg::Config again(conf.c_str());
    bool found = false;
    EXPECT_EQ(again.get("mode", &found), "auto");
    EXPECT_TRUE(found);
    char small[6];
    // The copy is bounded by the 6-byte buffer: five characters plus the terminator.
    EXPECT_TRUE(again.reg_get("server", small, sizeof small));
    EXPECT_STREQ(small, "https") << "bounded by the caller's buffer";

    EXPECT_TRUE(again.remove("server"));
    testing::internal::CaptureStderr();
    // In this mode, reading or deleting a missing key prints an error line to stderr.
    EXPECT_EQ(again.get("server", &found), "");
    EXPECT_FALSE(found);
    EXPECT_FALSE(again.remove("server"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[bg] Error: RegQueryValueExA() can't read key='server'\n"
        "[bg] Error: RegDeleteValueA() can't delete key='server'\n");
}

TEST_F(RegistryModeTest, RootDefaultsToTheExecutableName)
{
    bg::registry_store::set_switch(true, nullptr);
    bg::Config config(dir.file("conf/Admin.conf").c_str());
    // Without a given root, the root is "Software\" followed by the executable's name, which is
    // test_bridge_config here.
    EXPECT_EQ(bg::registry_store::root(), "Software\\test_bridge_config");
    testing::internal::CaptureStderr();
    // A store that was never written has no key path yet, so contains reports that it cannot open
    // root\Admin.
    EXPECT_FALSE(config.contains("x"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "[bg] Error: RegOpenKeyExA() can't open path='Software\\test_bridge_config\\Admin'\n");
}

} // namespace

namespace {

// Readers of the size run beside writers (a data race here shows under the thread sanitizer preset).
TEST(ConfigConcurrency, CountAndIsEmptyBesideWriters)
{
    ScratchDir dir;
    bg::Config config(dir.file("c.conf").c_str());
    std::atomic<bool> done { false };
    // The writer sets 50 keys in rotation 2000 times and then removes all 50, while the main
    // thread polls count and isEmpty until the writer is done.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i)
            config.set(("k" + std::to_string(i % 50)).c_str(), std::to_string(i).c_str());
        for (int i = 0; i < 50; ++i)
            config.remove(("k" + std::to_string(i)).c_str());
        done = true;
    });
    while (!done) {
        int n = config.count();
        // Only 50 distinct keys exist, so count must stay between 0 and 50.
        EXPECT_TRUE(n >= 0 && n <= 50);
        config.isEmpty();
    }
    writer.join();
    EXPECT_TRUE(config.isEmpty());
}

} // namespace
