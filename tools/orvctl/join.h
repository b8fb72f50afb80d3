#pragma once
// `orvctl join ...`: argv starts after "join".
int JoinCommand(int argc, char** argv);
