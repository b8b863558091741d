// The date built-ins: calendar values as plain numbers (Date_Routines).
#pragma once

// Registers the 49 date built-ins in their order; the misc family calls it at
// its place among its own members.
void Date_Register();
