// The standard-variable table, one row per id in its fixed order: event values (2 to 42), then
// the history variables (100 to 105).
#include "mv/standard_variables.h"

#include <cstring>

#include "mv/mv_errors.h"
#include "mv/name_table.h"

namespace mervato {

namespace {

constexpr StandardVariableRow kStandardVariables[kStandardVariableRows + 1] = {
    {2, "_z"},         {3, "_z0"},         {4, "_z1"},        {5, "_x"},
    {6, "_x0"},        {7, "_x1"},         {8, "_y"},         {9, "_y0"},
    {10, "_y1"},       {11, "_theta"},     {12, "_theta0"},   {13, "_theta1"},
    {14, "_rho"},      {15, "_rho0"},      {16, "_rho1"},     {17, "_p0"},
    {18, "_p1"},       {19, "_kx"},        {20, "_ky"},       {21, "_kz"},
    {22, "_dx"},       {23, "_dy"},        {24, "_dz"},       {25, "_q"},
    {26, "_m"},        {27, "_event"},     {28, "_id"},       {29, "_nb"},
    {30, "_ix"},       {31, "_param"},     {32, "_key"},      {33, "_fd"},
    {34, "_path"},     {35, "_width"},     {36, "_height"},   {37, "_xdata"},
    {38, "_xdatatype"}, {39, "_msg"},       {40, "_cursor"},   {41, "_idlerate"},
    {42, "_idleamount"},
    {100, "_pl"},      {101, "_ppl"},      {102, "_3d"},      {103, "_title"},
    {104, "_version"}, {105, "_help"},
    {-1, ""},
};

// The event ids run 2 to 42 without a gap, the history ids 100 to 105.
constexpr bool ids_in_order() {
    for (int i = 0; i < kStandardVariableRows; ++i) {
        const int32_t expected = i < 41 ? i + 2 : 100 + (i - 41);
        if (kStandardVariables[i].id != expected) return false;
    }
    return kStandardVariables[kStandardVariableRows].id == -1;
}
static_assert(ids_in_order());

constexpr bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr bool names_distinct() {
    for (int i = 0; i < kStandardVariableRows; ++i) {
        for (int j = i + 1; j < kStandardVariableRows; ++j) {
            if (same_text(kStandardVariables[i].name, kStandardVariables[j].name)) return false;
        }
    }
    return true;
}
static_assert(names_distinct());

}  // namespace

const StandardVariableRow* standard_variable_table() { return kStandardVariables; }

int name_table_add_standard_variables(MVNameTable* table) {
    // An empty table takes the rows as they stand: their ids and names are distinct (checked
    // above), so the duplicate search of each add, which makes the adds quadratic, is skipped.
    if (table->count == 0) {
        MVNameEntry* entries = name_table_entries(table);
        for (const StandardVariableRow* row = kStandardVariables; row->id >= 0; ++row) {
            if (table->count >= table->capacity) return mverr::noMoreNameSlot;
            MVNameEntry& entry = entries[table->count++];
            entry.id = row->id;
            std::memset(entry.name, 0, sizeof entry.name);
            std::memcpy(entry.name, row->name, std::strlen(row->name));
        }
        return 0;
    }
    for (const StandardVariableRow* row = kStandardVariables; row->id >= 0; ++row) {
        const int status = name_table_add_with_id(table, row->id, row->name, 0);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace mervato
