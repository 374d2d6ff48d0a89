// The per-user key-value store: values survive a restart, a damaged store is
// ignored and mended by the next write, and the folder follows the
// base-directory rules.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/store.h"
#include "app/user_dirs.h"

using namespace tw::app;
namespace fs = std::filesystem;

namespace {

// Gives each test a path of its own, made from the process id and the test's name. SetUp clears
// what an earlier run left but does not create the folder, so a test can see the store create it.
class Store : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("tw_store_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    // The error_code form does not throw when the removal fails, so cleaning up cannot fail a
    // test.
    void TearDown() override { fs::remove_all(dir, ec); }
    std::string folder() const { return (dir / "toothwright").string(); }
    // Puts raw bytes where the store expects its file, going round KeyValueStore. The folder must
    // exist first, since a stream does not create one.
    void writeStore(const std::string& text) const {
        fs::create_directories(folder());
        std::ofstream(folder() + "/store.json", std::ios::binary) << text;
    }
    fs::path dir;
    std::error_code ec;
};

// Sets an environment variable for one scope.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does.
    const char* name_;
    // Empty means the variable was not set, which is not the same as set to an empty text; the
    // destructor restores either state.
    std::optional<std::string> old_;
};

}  // namespace

TEST_F(Store, ValuesSurviveARestart) {
    {
        KeyValueStore s(folder());  // the folder does not exist yet
        EXPECT_FALSE(s.get(kDocumentSlot));
        // set and remove return an error if there is one, so false here means success.
        EXPECT_FALSE(s.set(kDocumentSlot, "{\"rootId\":1}"));
        EXPECT_FALSE(s.set(kViewClassSlot, "dark hide-grid"));
        EXPECT_FALSE(s.set(kInfoSlot, "1"));
        EXPECT_FALSE(s.set(kInfoSlot, "0"));
        // The newline, the quotes and the multi-byte character must come back byte for byte after
        // being escaped in the file.
        EXPECT_FALSE(s.set(kHelpSlot, "\xe2\x9c\x93\n\"quoted\""));
        EXPECT_FALSE(s.remove(kViewClassSlot));
    }
    // A second object has only the file to read from, so these values were really written.
    KeyValueStore again(folder());
    EXPECT_EQ(again.get(kDocumentSlot), "{\"rootId\":1}");
    EXPECT_FALSE(again.get(kViewClassSlot));
    EXPECT_EQ(again.get(kInfoSlot), "0");
    EXPECT_EQ(again.get(kHelpSlot), "\xe2\x9c\x93\n\"quoted\"");
    // Only the store itself is left in the folder: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

TEST_F(Store, DamagedStoreIsIgnoredAndMended) {
    // The text that starts with a zero byte is given its length, 12; without it the string would
    // end at once and repeat the empty case.
    for (const std::string& text :
         {std::string("{\"tw3.document\": \"abc"), std::string("[\"tw3.document\"]"),
          std::string(""), std::string("\x00\xff\xfe garbage", 12), std::string("\"just a text\""),
          std::string(300, '[')}) {
        writeStore(text);
        KeyValueStore s(folder());
        EXPECT_FALSE(s.get(kDocumentSlot));
        EXPECT_FALSE(s.set(kViewClassSlot, "light"));
        // A fresh store reads the file, so this shows the damaged text was replaced and not merely
        // ignored in memory.
        EXPECT_EQ(KeyValueStore(folder()).get(kViewClassSlot), "light");
    }
    // Values that are not texts are dropped one by one; the rest stay.
    writeStore("{\"tw3.info\": 1, \"tw3.help\": \"1\", \"tw3.viewclass\": null}");
    KeyValueStore s(folder());
    EXPECT_FALSE(s.get(kInfoSlot));
    EXPECT_EQ(s.get(kHelpSlot), "1");
}

TEST_F(Store, UnwritableFolderKeepsTheValueForThisRun) {
    // A file where the folder should be: no user, root included, can write there.
    fs::create_directories(dir);
    std::ofstream((dir / "toothwright").string()) << "in the way";
    KeyValueStore s(folder());
    const auto err = s.set(kInfoSlot, "1");
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->message.find("cannot create"), std::string::npos) << err->message;
    // The value is held in memory even though set has just reported the failed write.
    EXPECT_EQ(s.get(kInfoSlot), "1");
}

TEST_F(Store, FolderFollowsTheBaseDirectoryRules) {
    {
        EnvVar home("HOME", "/home/someone");
        EnvVar config("XDG_CONFIG_HOME", "/etc/xdg-user/");
        // A relative path is passed over, and the data folder falls back to the one under HOME.
        EnvVar data("XDG_DATA_HOME", "relative/not/used");
        EXPECT_EQ(userConfigFolder(), "/etc/xdg-user/toothwright");
        EXPECT_EQ(userDataFolder(), "/home/someone/.local/share/toothwright");
    }
    {
        EnvVar home("HOME", "/home/someone");
        // An empty value counts as not set.
        EnvVar config("XDG_CONFIG_HOME", "");
        EXPECT_EQ(userConfigFolder(), "/home/someone/.config/toothwright");
    }
    {
        // folder() is the toothwright folder inside dir, so the store for the user must land
        // exactly there.
        EnvVar config("XDG_CONFIG_HOME", dir.c_str());
        auto s = KeyValueStore::forUser();
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->path(), folder() + "/store.json");
        EXPECT_FALSE(s->set(kInfoSlot, "1"));
        EXPECT_TRUE(fs::exists(folder() + "/store.json"));
    }
}
