# The two set-up commands of the README:
#   make demo   installs what is missing, builds in release mode, runs the servers on the example vault
#   make test   installs what is missing, builds with the sanitizers, runs every test
JOBS ?= $(shell nproc)

.PHONY: demo test deps build-release build-test bench clean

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

clean:
	rm -rf build
