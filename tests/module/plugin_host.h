// The host's side of the tests: the built module loaded the way the editor
// loads it, its records, and a driver created with a context whose error
// callback records every message. After that the tests work only through
// the interface tables.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/wide_text.h"
#include "cli/host/error_recorder.h"
#include "cli/host/module_loader.h"
#include "host/interfaces.h"

namespace corvalin::test {

// A reference the test took from the module, given back at the end.
template <class Table>
class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    void reset() {
        if (table) table->release();
        table = nullptr;
    }
    Table* operator->() const { return table; }
    explicit operator bool() const { return table != nullptr; }
    Table* table = nullptr;
};

template <class Table>
Table* lookUp(Xunk* object) {
    return static_cast<Table*>(object->findInterface(Table::id));
}

class PluginHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = new LoadedModule;
        std::string error;
        if (!module_->load(fromUtf8(CORVALIN_MODULE_PATH), error)) loadError_ = error;
    }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(loadError_.empty()) << loadError_;
        const PluginInfo* const* list = module_->pluginList();
        ASSERT_NE(list, nullptr);
        ASSERT_NE(list[0], nullptr);
        definition = static_cast<const InputDriverDefinition*>(list[0]->typeInfo);
        ASSERT_NE(definition, nullptr);
        ASSERT_TRUE(definition->createDriver(errors.context(), &driver.table));
        ASSERT_NE(driver.table, nullptr);
    }

    // A new input file, opened on path.
    void open(Ref<Xifl>& file, const std::wstring& path) {
        ASSERT_TRUE(driver->createInputFile(0, &file.table));
        file->open(path.c_str(), nullptr);
    }

    static const PluginInfo* const* pluginList() { return module_->pluginList(); }

    ErrorRecorder errors;
    const InputDriverDefinition* definition = nullptr;
    Ref<Xifd> driver;

private:
    static inline LoadedModule* module_ = nullptr;
    static inline std::string loadError_;
};

}  // namespace corvalin::test
