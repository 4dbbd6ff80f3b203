# Entry points for people and CI. Each target does its own set-up on a fresh Debian machine.
#   make test   install packages, build under ASan+UBSan, run every test
#   make run    install packages, build, make the demo game directory, start oxil2 on it:
#               the game on demo1 in a window where a display exists, else a dedicated server
#               on demo1 on the terminal console (type quit to leave)
#   make bench  build optimised and run every benchmark with its baseline and ratio
#   make fuzz   build the libFuzzer targets with clang and run each for FUZZ_SECONDS from its seeds
#               in fuzz/corpus/ (every earlier finding among them); CI runs 5 s each, the longer
#               run that finds the slower faults is make fuzz FUZZ_SECONDS=60
#   make tsan   build under ThreadSanitizer and run the suites that start threads and a few
#               whole-program cases; any report fails the run
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 20
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

# The suites whose code runs on more than one thread.
TSAN_SUITES := platform_base_tests platform_input_tests sound_tests client_tests \
  renderer_tests renderer_2d_tests renderer_2d_pixel_tests renderer_view_tests \
  renderer_world_view_tests renderer_light_view_tests renderer_light_pixel_tests

.PHONY: deps test build run bench fuzz tsan clean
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
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	python3 fuzz/run build/fuzz/fuzz $(FUZZ_SECONDS)

tsan: deps
	cmake -S . -B build/tsan -G Ninja -DOXIL_TSAN=ON -DOXIL_BUILD_BENCH=OFF
	cmake --build build/tsan -j $(JOBS) --target oxil2 demo_data game_module cgame_module \
	  cgame_module_testdrop $(TSAN_SUITES)
	bash cmake/run-tsan.sh build/tsan $(JOBS) $(TSAN_SUITES)

clean:
	rm -rf build
