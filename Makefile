# The two set-up commands of the README:
#   make demo   installs what is missing, builds in release mode, runs the servers on the example vault
#   make test   installs what is missing, builds with the sanitizers, runs every test
# And for the readers of untrusted bytes (fuzz/README.md):
#   make fuzz        builds the fuzz targets with clang and runs each for FUZZ_SECONDS
#                    (FUZZ_TARGETS="json fst" picks some; FUZZ_JOBS runs that many at once)
#   make fuzz-seeds  rewrites fuzz/corpus/ from the project's own writers
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS ?=

.PHONY: demo test deps build-release build-test bench fuzz fuzz-seeds clean

deps:
	./scripts/install-deps.sh

build-release: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_TESTS=OFF
	cmake --build build/release -j $(JOBS)

demo: build-release
	./scripts/demo.sh build/release

build-test: deps
	./scripts/install-node-client.sh
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVEL_SANITIZE=ON
	cmake --build build/test -j $(JOBS)

test: build-test
	cd build/test && ctest -j $(JOBS) --output-on-failure --timeout 600

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVEL_TESTS=OFF -DCORVEL_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	./scripts/run-bench.sh build/bench

fuzz:
	./scripts/install-deps.sh --fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DCORVEL_TESTS=OFF -DCORVEL_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_all
	./scripts/run-fuzz.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

fuzz-seeds: deps
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVEL_SANITIZE=ON
	cmake --build build/test -j $(JOBS) --target fuzz_seeds
	build/test/fuzz/fuzz_seeds fuzz/corpus

clean:
	rm -rf build
