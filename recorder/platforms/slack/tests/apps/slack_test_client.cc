// A small program that stands in for the Slack desktop application in road
// tests. The test copies it to a file named "slack", so that it runs as
// Slack's process. It holds a UDP socket bound on the loopback interface and
// connected to no peer, as a call's media socket is, and follows commands,
// one per line, from the file given as its argument (read every 50 ms):
//
//   mic on    records from the sound server's default source (a record
//             stream carrying this process's id)
//   mic off   closes the record stream
//   quit      ends the program
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: slack <command file>\n");
    return 2;
  }
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("udp");
    return 1;
  }

  const pa_sample_spec spec{PA_SAMPLE_S16LE, 8000, 1};
  pa_simple* microphone = nullptr;
  std::size_t done = 0;
  std::vector<char> buffer(400);  // 25 ms
  while (true) {
    std::ifstream commands(argv[1]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(commands, line);) lines.push_back(line);
    for (; done < lines.size(); ++done) {
      const std::string& command = lines[done];
      if (command == "mic on" && !microphone) {
        int error = 0;
        microphone = pa_simple_new(nullptr, "slack", PA_STREAM_RECORD, nullptr, "huddle", &spec, nullptr, nullptr,
                                   &error);
        if (!microphone) std::fprintf(stderr, "slack: no record stream: %s\n", pa_strerror(error));
      } else if (command == "mic off" && microphone) {
        pa_simple_free(microphone);
        microphone = nullptr;
      } else if (command == "quit") {
        if (microphone) pa_simple_free(microphone);
        ::close(udp);
        return 0;
      }
    }
    if (microphone) {
      // Two reads: about 50 ms of sound.
      for (int i = 0; i < 2; ++i) pa_simple_read(microphone, buffer.data(), buffer.size(), nullptr);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}
