# Entry points for people and CI. Each target does its own set-up on a fresh Debian machine.
#   make test   install packages, build under ASan+UBSan, run every test
#   make run    install packages, build, make the demo game directory, start oxil2 on it:
#               the game on demo1 in a window where a display exists, else a dedicated server
#               on demo1 on the terminal console (type quit to leave)
#   make bench  build optimised and run every benchmark with its baseline and ratio
#   make fuzz   build the libFuzzer targets with clang and run each for FUZZ_SECONDS
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 20
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: deps test build run bench fuzz clean
deps:
	bash cmake/install-deps.sh

test: deps
	cmake -S . -B build/asan -G Ninja -DOXIL_SANITIZE=ON -DOXIL_BUILD_BENCH=OFF
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

build: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

run: build
	cd build/release/demo && if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then ../oxil2 +map demo1; \
	  else ../oxil2 +set dedicated 1 +map demo1; fi

bench: build
	python3 bench/run build/release/bench
	bash bench/startup_time.sh build/release
	bash bench/client_frame.sh build/release
	bash bench/server_udp.sh build/release

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DOXIL_BUILD_FUZZ=ON -DOXIL_BUILD_TESTS=OFF -DOXIL_BUILD_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS)
	python3 fuzz/run build/fuzz/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build
