// Runs the stand-in web service until interrupted: `npx tsx devtools/service/main.ts [port]`.
import { defaultPort, startService } from './server';
import { loadFixture } from './state';

const port = process.argv[2] ? Number(process.argv[2]) : defaultPort();
const fixture = process.env.TABULEXA_SERVICE_FIXTURE ? loadFixture(process.env.TABULEXA_SERVICE_FIXTURE) : undefined;
const service = await startService({ port, fixture });
console.log(`stand-in web service on ${service.url}`);

const stop = () => { void service.close().then(() => process.exit(0)); };
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
