#include "driver/cli/command_line.h"
#include "platform/message_encoding.h"

int main(int argc, char* argv[])
{
    velm::platform::choose_message_encoding();
    return velm::run_command_line(argc, argv);
}
