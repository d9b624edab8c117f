/*
 * Chooses the message encoding, then returns run_program's result as exit status.
 */
#include "driver/program.h"
#include "platform/message_encoding.h"

int main(int argc, char* argv[])
{
    velm::platform::choose_message_encoding();
    return velm::run_program(argc, argv);
}
