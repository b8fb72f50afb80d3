#pragma once
// `orvctl ls ...` and `orvctl search ...`: argv starts after the command's name.
int LsCommand(int argc, char** argv);
int SearchCommand(int argc, char** argv);
