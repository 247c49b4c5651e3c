// The song-file commands read their arguments through the evaluator.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/song_context.h"
#include "core/song_files.h"
#include "engine/engine.h"
#include "tests/mxl/mxl_fixture.h"
#include "tests/mxl/scoped_settings.h"

class CoreBridge : public MxlTest {};

TEST_F(CoreBridge, FileSaveAsAndFileOpenTakeTheirPathFromMxl) {
    ScopedSettings settings("[Orvane]\n");
    registerSongFileCommands();
    const std::filesystem::path dir = std::filesystem::path(::getenv("LUMENO_HOME"));
    const std::string path = (dir / "Bridge.wrk").string();

    EXPECT_EQ(run("(FileSaveAs \"" + path + "\")"), "1 ");
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(songContext().filePath, path);

    songContext().filePath.clear();
    EXPECT_EQ(run("(FileOpen \"" + path + "\")"), "1 ");
    EXPECT_EQ(songContext().filePath, path) << "the path keeps its case";
    EXPECT_EQ(run("(FileOpen 5 6)"), "#ERROR#") << "one argument at most";
}
