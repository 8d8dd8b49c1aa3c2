// The table of exposed calls: the wire name, the parameters in order with the
// defaults of those the page may leave out, and the function that answers.
#include "app/calls.hpp"

#include "app/log_call.hpp"
#include "dialogs/dialogs.hpp"
#include "notes/entry_commands.hpp"
#include "notes/folders.hpp"
#include "serial/readers.hpp"
#include "serial/upload.hpp"
#include "settings/info_keybinds.hpp"
#include "settings/settings_store.hpp"
#include "terminal/runner.hpp"
#include "terminal/shell.hpp"
#include "workspace/files.hpp"

namespace wb {

namespace {

using Fn = Json (*)(AppState&, const Args&);

// One row of the table below. The answering function is a plain pointer taking AppState, and the
// row is turned into a CallEntry that binds the state in. `variadic` lets a call take further
// arguments beyond its named parameters.
struct Row {
    const char* name;
    std::vector<Param> params;
    Fn fn;
    bool variadic = false;
};

}  // namespace

// Builds the table from the rows below. Defaults are written as {"name", value} and must come
// after every required parameter, because bind() fills omitted positions from the end. For
// example, jsonmanager has all four defaulted and so accepts 0 to 4 arguments. log defaults err to
// false, as the activity log does. idecmds is the only variadic row. It needs inner and method and
// accepts any number after them.
CallTable exposedCalls(AppState& state) {
    // clang-format off
    const Row rows[] = {
    //   call                parameters (defaults)                                     function
        {"log",              {"file", "info", "other", {"err", false}},                calls::log},
        {"openFolder",       {},                                                       calls::openFolder},
        {"openFile",         {},                                                       calls::openFile},
        {"saveFile",         {"content", "file_path"},                                 calls::saveFile},
        {"listFiles",        {"directory"},                                            calls::listFiles},
        {"loadFile",         {"file_path"},                                            calls::loadFile},
        {"makeFile",         {"path", "fileName"},                                     calls::makeFile},
        {"makeNewFolder",    {"path"},                                                 calls::makeNewFolder},
        {"readFile",         {"path", "name"},                                         calls::readFile},
        {"renameFile",       {"newName", "oldPath", {"oldName", ""}},                  calls::renameFile},
        {"deleteFile",       {"path"},                                                 calls::deleteFile},
        {"newNote",          {"fileName"},                                             calls::newNote},
        {"listNotes",        {},                                                       calls::listNotes},
        {"saveNote",         {"name", "content"},                                      calls::saveNote},
        {"listDict",         {},                                                       calls::listDict},
        {"saveDict",         {"name", "content"},                                      calls::saveDict},
        {"newDict",          {"fileName"},                                             calls::newDict},
        {"displayPic",       {},                                                       calls::displayPic},
        {"UploadToDevice",   {"chip", "port", "firmware"},                             calls::UploadToDevice},
        {"readDevice",       {"port_in", "baud"},                                      calls::readDevice},
        {"stopread",         {"port_in"},                                              calls::stopread},
        {"run_command",      {"cmd", {"sudo_password", ""}},                           calls::run_command},
        {"get_cwd",          {},                                                       calls::get_cwd},
        {"getPorts",         {},                                                       calls::getPorts},
        {"readPort",         {"port", "baud"},                                         calls::readPort},
        {"upload",           {"port", "baud", "firmware"},                             calls::upload},
        {"test",             {},                                                       calls::test},
        {"jsonmanager",      {{"proc", ""}, {"grp", ""}, {"subgrp", ""}, {"setto", ""}}, calls::jsonmanager},
        {"getLastWorkspace", {},                                                       calls::getLastWorkspace},
        {"getKeybinds",      {},                                                       calls::getKeybinds},
        {"s",                {"name", "val", {"subgrp", ""}},                          calls::s},
        {"deleteKey",        {"name"},                                                 calls::deleteKey},
        {"addKey",           {"name", "key", "action"},                                calls::addKey},
        {"startshell",       {"currentdict"},                                          calls::startshell},
        {"GetCmdForFile",    {"filename"},                                             calls::GetCmdForFile},
        {"idecmds",          {"inner", "method"},                                      calls::idecmds, true},
    };
    // clang-format on

    CallTable table;
    // Each row's parameters are copied into its entry, so the table does not depend on the rows
    // array once this returns.
    for (const Row& row : rows) {
        // The pointer is copied out so the lambda captures it by value rather than referring to
        // the row.
        Fn fn = row.fn;
        // The state is captured by reference: the AppState passed in must outlive the table and
        // every call made through it. Rows with the same name would replace one another, the later
        // row winning.
        table.add(
            {row.name, row.params, [fn, &state](const Args& args) { return fn(state, args); }, row.variadic});
    }
    return table;
}

}  // namespace wb
