# Entry points for people and CI. Each target does its own set-up on a fresh Debian machine.
#   make test   install packages, build under ASan+UBSan, run every test
#   make run    install packages, build only the engine, the two stand-in modules and the demo
#               game directory, copy that to $(OXIL_DATA)/oxil and start oxil2 there: where a
#               display exists the game in a window as a player meets it (the intro, then the
#               main menu), else a dedicated server for up to 8 players on demo1 on the terminal
#               console (type quit)
#   make build  build everything optimised (engine, modules, demo data, tests, benchmarks)
#   make bench  build optimised and run every benchmark beside its baseline (ratio) or bound
#   make fuzz   build the libFuzzer targets with clang and run each for FUZZ_SECONDS from its seeds
#               in fuzz/corpus/ (every earlier finding among them); CI runs 5 s each, the longer
#               run that finds the slower faults is make fuzz FUZZ_SECONDS=60 (FUZZ_JOBS=4 runs
#               four targets at once)
#   make tsan   build under ThreadSanitizer and run the suites that start threads and a few
#               whole-program cases; any report fails the run
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 20
FUZZ_JOBS    ?= 1
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

# The suites whose code runs on more than one thread.
TSAN_SUITES := platform_base_tests platform_input_tests sound_tests client_tests \
  renderer_tests renderer_2d_tests renderer_2d_pixel_tests renderer_view_tests \
  renderer_world_view_tests renderer_light_view_tests renderer_light_pixel_tests

.PHONY: deps release-configure test build run bench fuzz tsan clean
deps:
	bash cmake/install-deps.sh

test: deps
	cmake -S . -B build/asan -G Ninja -DOXIL_SANITIZE=ON -DOXIL_BUILD_BENCH=OFF
	cmake --build build/asan -j $(JOBS)
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# What running the game needs, and nothing more.
RUN_TARGETS := oxil2 game_module cgame_module demo_data
# Where `make run` plays: the demo's game directory is copied here, and the engine writes the
# player's files beside it (configuration, saved games, screenshots, logs), so that they outlive
# `make clean`.
OXIL_DATA ?= $(or $(XDG_DATA_HOME),$(HOME)/.local/share)/oxil2

# The compile flags of CI's release build (warnings as errors, benchmarks on), so that ccache
# serves what CI or a previous build compiled.
release-configure: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DOXIL_BUILD_BENCH=ON -DOXIL_WERROR=ON

# The soak program is not part of `all`; bench/server_udp.sh measures it in this tree.
build: release-configure
	cmake --build build/release -j $(JOBS)
	cmake --build build/release -j $(JOBS) --target server_soak

run: release-configure
	cmake --build build/release -j $(JOBS) --target $(RUN_TARGETS)
	mkdir -p "$(OXIL_DATA)/oxil"
	cp build/release/demo/oxil/pak0.pk3 build/release/demo/oxil/default.cfg \
	  build/release/demo/oxil/gamex86.so build/release/demo/oxil/cgamex86.so "$(OXIL_DATA)/oxil/"
	cd "$(OXIL_DATA)" && if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then "$(CURDIR)/build/release/oxil2"; \
	  else "$(CURDIR)/build/release/oxil2" +set dedicated 1 +set sv_maxclients 8 +map demo1; fi

bench: build
	python3 bench/run build/release/bench
	bash bench/startup_time.sh build/release
	bash bench/client_frame.sh build/release
	bash bench/server_udp.sh build/release

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DOXIL_BUILD_FUZZ=ON -DOXIL_BUILD_TESTS=OFF -DOXIL_BUILD_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	python3 fuzz/run --jobs $(FUZZ_JOBS) build/fuzz/fuzz $(FUZZ_SECONDS)

tsan: deps
	cmake -S . -B build/tsan -G Ninja -DOXIL_TSAN=ON -DOXIL_BUILD_BENCH=OFF
	cmake --build build/tsan -j $(JOBS) --target oxil2 demo_data game_module cgame_module \
	  cgame_module_testdrop $(TSAN_SUITES)
	bash cmake/run-tsan.sh build/tsan $(JOBS) $(TSAN_SUITES)

clean:
	rm -rf build
